// The SHA-1 running over the data of the digesting half of the operation
// (operation 4, 9 or 10). C_DigestInit begins it; it is released when the
// digesting ends: once the digest is written, or when the session closes.
// Callers hold the state lock, which serializes it like the rest of the
// module state.
#pragma once

#include <array>
#include <cstddef>

#include "pkcs11/cryptoki.h"

constexpr std::size_t kDigestLen = 20;
using DigestValue = std::array<CK_BYTE, kDigestLen>;

// Starts a digest over no data, replacing any earlier one. CKR_HOST_MEMORY
// or CKR_FUNCTION_FAILED (logged) when OpenSSL cannot provide SHA-1.
CK_RV digest_begin();

// Adds bytes to the running digest. A failure is logged and loses the
// digest, so that the final call answers an error rather than the digest of
// part of the data.
void digest_add(const CK_BYTE* data, CK_ULONG len);

// Writes the digest of everything added since digest_begin and releases
// it. CKR_FUNCTION_FAILED when there is no whole digest to give.
CK_RV digest_finish(DigestValue& out);

void digest_release();

// The digest of one piece of data, for the single-part C_Digest.
CK_RV digest_once(const CK_BYTE* data, CK_ULONG len, DigestValue& out);
