// Bodies shared by the entry points of one shape: the Inits that take a
// mechanism and a key, the updates that only accept a part, and every call
// that transforms data (single-part, update and dual update alike,
// C_SignRecover included).
#pragma once

#include <cstdint>

#include "core/operation_rules.h"

// Which bytes of a call go into the running digest: the data a digesting
// update is given, or the plaintext a decrypting one produces.
enum class Digested : uint8_t { kNothing, kInput, kOutput };

// Initialization, operation, session, mechanism pointer, then the
// mechanism, its parameter and the key; on success the operation moves.
CK_RV init_entry(OperationCall step, MechanismCall mechanism_call, CK_SESSION_HANDLE session,
                 CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);

// Updates that take a part and have no output.
CK_RV part_entry(OperationCall step, CK_SESSION_HANDLE session, CK_BYTE_PTR part,
                 CK_ULONG part_len, Digested digested = Digested::kNothing);

// Writes in XOR 0xAB to out under the two-call convention; a single-part
// call moves its operation on once the output is written. Only a call that
// writes its output has processed its data, so only then is it digested: a
// length query or a short buffer is repeated by the application.
CK_RV transform_entry(OperationCall step, CK_SESSION_HANDLE session, CK_BYTE_PTR in,
                      CK_ULONG in_len, CK_BYTE_PTR out, CK_ULONG_PTR out_len,
                      Digested digested = Digested::kNothing);
