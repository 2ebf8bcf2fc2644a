// The digest running over the data of the digesting half of the operation
// (operation 4, 9 or 10). C_DigestInit begins it; it is released when the
// digesting ends: once the digest is written, or when the session closes.
// Callers hold the state lock, which serializes it like the rest of the
// module state.
#pragma once

#include "core/running_digest.h"

// Starts the digest with the given hash, replacing any earlier one.
CK_RV digest_begin(const HashRow& hash);

void digest_add(const CK_BYTE* data, CK_ULONG len);

// The hash of the digest being made; null when none was begun.
const HashRow* digest_hash();

// The length of the digest being made; 0 when none was begun.
std::size_t digest_length();

// Writes the digest of everything added since digest_begin and releases
// it. CKR_FUNCTION_FAILED when there is no whole digest to give.
CK_RV digest_finish(DigestValue& out);

void digest_release();
