/*
 * Shared bodies for the operation entry points: init_entry starts an operation, part_entry accepts
 * an update's data, and transform_entry turns input into output of the same length. Each runs
 * under the state lock and checks initialization, then the step through require_step, then the
 * session. An out-of-order call is therefore reported before a bad session handle. State moves on
 * only through take_step, and Digested decides whether the input, the output or neither goes into
 * the running digest.
 */
#include "core/operation_entries.h"

#include "core/digest_state.h"
#include "core/fixed_results.h"
#include "core/profile.h"

CK_RV init_entry(OperationCall step, MechanismCall mechanism_call, CK_SESSION_HANDLE session,
                 CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_step(step); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(session); rv != CKR_OK) return rv;
    if (mechanism == nullptr) return CKR_ARGUMENTS_BAD;
    if (CK_RV rv = check_mechanism(mechanism_call, *mechanism, key); rv != CKR_OK) return rv;
    // Reached only after the mechanism is accepted, so a refused init leaves the operation state
    // as it was.
    take_step(step);
    return CKR_OK;
  });
}

CK_RV part_entry(OperationCall step, CK_SESSION_HANDLE session, CK_BYTE_PTR part,
                 CK_ULONG part_len, Digested digested) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_step(step); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(session); rv != CKR_OK) return rv;
    if (part_len == 0) return CKR_ARGUMENTS_BAD;
    if (part == nullptr) return CKR_ARGUMENTS_BAD;
    // An update does not call take_step, so the operation's step is left where it was.
    if (digested == Digested::kInput) digest_add(part, part_len);
    return CKR_OK;
  });
}

CK_RV transform_entry(OperationCall step, CK_SESSION_HANDLE session, CK_BYTE_PTR in,
                      CK_ULONG in_len, CK_BYTE_PTR out, CK_ULONG_PTR out_len,
                      Digested digested) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_step(step); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(session); rv != CKR_OK) return rv;
    if (out_len == nullptr || in_len == 0) return CKR_ARGUMENTS_BAD;
    if (in == nullptr) return CKR_ARGUMENTS_BAD;
    // A null out is a length query: *out_len is set to in_len, nothing is digested and the step is
    // not taken.
    if (out != nullptr) {
      // For example, in_len 16 with *out_len 8 goes to buffer_too_small with 16, before anything
      // is digested or written.
      if (in_len > *out_len) return buffer_too_small(out_len, in_len);
      // Before the transform: in and out may be the same buffer.
      if (digested == Digested::kInput) digest_add(in, in_len);
      xor_transform(in, in_len, out);
      if (digested == Digested::kOutput) digest_add(out, in_len);
      // The step is taken only when output was actually written.
      take_step(step);
    }
    *out_len = in_len;
    return CKR_OK;
  });
}
