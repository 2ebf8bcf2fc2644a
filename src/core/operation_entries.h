// Bodies shared by the entry points of one shape: the Inits that take a
// mechanism and a key, the updates that only accept a part, and every call
// that transforms data (single-part, update and dual update alike,
// C_SignRecover included).
#pragma once

#include "core/operation_rules.h"

// Initialization, operation, session, mechanism pointer, then the
// mechanism, its parameter and the key; on success the operation moves.
CK_RV init_entry(OperationCall step, MechanismCall mechanism_call, CK_SESSION_HANDLE session,
                 CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);

// Updates that take a part and do not examine it.
CK_RV part_entry(OperationCall step, CK_SESSION_HANDLE session, CK_BYTE_PTR part,
                 CK_ULONG part_len);

// Writes in XOR 0xAB to out under the two-call convention; a single-part
// call moves its operation on once the output is written.
CK_RV transform_entry(OperationCall step, CK_SESSION_HANDLE session, CK_BYTE_PTR in,
                      CK_ULONG in_len, CK_BYTE_PTR out, CK_ULONG_PTR out_len);
