// Process-wide module state and the guard helpers that give every entry
// point the same order of checks: initialization, operation, handle,
// arguments, meaning of the arguments, output buffers.
#pragma once

#include <cstdint>
#include <mutex>
#include <new>

#include "pkcs11/cryptoki.h"

// Values of lumavault_active_operation.
enum Operation : int32_t {
  kOpNone = 0,
  kOpFind = 1,
  kOpEncrypt = 2,
  kOpDecrypt = 3,
  kOpDigest = 4,
  kOpSign = 5,
  kOpSignRecover = 6,
  kOpVerify = 7,
  kOpVerifyRecover = 8,
  kOpDigestEncrypt = 9,
  kOpDecryptDigest = 10,
  kOpSignEncrypt = 11,
  kOpDecryptVerify = 12,
};

// Module state: all zero at load, no code initializes it.
extern bool lumavault_initialized;
extern bool lumavault_session_opened;
extern CK_STATE lumavault_session_state;
extern int32_t lumavault_active_operation;

// Sign state. lumavault_sign_pss_params points at the module's own copy of
// the caller's PSS parameters (never at caller memory, which may be gone by
// the time C_Sign runs), or is null for PKCS #1 v1.5.
extern CK_ULONG lumavault_sign_key;
extern CK_RSA_PKCS_PSS_PARAMS* lumavault_sign_pss_params;
extern CK_RSA_PKCS_PSS_PARAMS lumavault_sign_pss_copy;
// Set while a C_Sign exchanges with the service, which it does without the
// state lock: the operation is being performed, so no other thread may
// perform, continue, finish or replace it meanwhile.
extern bool lumavault_sign_running;

constexpr CK_SLOT_ID kSlotId = 1;
constexpr CK_SESSION_HANDLE kSessionHandle = 1;

inline CK_RV require_initialized() {
  return lumavault_initialized ? CKR_OK : CKR_CRYPTOKI_NOT_INITIALIZED;
}

inline CK_RV require_slot(CK_SLOT_ID slot) {
  return slot == kSlotId ? CKR_OK : CKR_SLOT_ID_INVALID;
}

// Open and handle 1 are one test with one result.
inline CK_RV require_session(CK_SESSION_HANDLE session) {
  return (lumavault_session_opened && session == kSessionHandle)
             ? CKR_OK
             : CKR_SESSION_HANDLE_INVALID;
}

// A continuation (update, single-part call, final) serves exactly one value.
inline CK_RV require_operation(int32_t op) {
  return lumavault_active_operation == op ? CKR_OK
                                          : CKR_OPERATION_NOT_INITIALIZED;
}

// Serializes every entry point over the shared state. Applications such as
// NSS call a module from several threads; the lock is never held across a
// network wait.
std::mutex& state_mutex();

// Runs an entry point's body under the state lock and turns any exception
// into a return code, so that none crosses into the host application.
template <class Body>
CK_RV locked_entry(Body&& body) noexcept {
  try {
    std::lock_guard<std::mutex> lock(state_mutex());
    return body();
  } catch (const std::bad_alloc&) {
    return CKR_HOST_MEMORY;
  } catch (...) {
    return CKR_GENERAL_ERROR;
  }
}

// The same without the lock, for entry points that manage it themselves.
template <class Body>
CK_RV unlocked_entry(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return CKR_HOST_MEMORY;
  } catch (...) {
    return CKR_GENERAL_ERROR;
  }
}
