// Session 1: open, close, login state, session information, operation state
// and the legacy parallel-function calls.
#include <cstring>

#include "core/digest_state.h"
#include "core/module_state.h"
#include "core/profile.h"
#include "core/sign_state.h"

namespace {

// One cell of the login table: the code C_Login answers and the state it leaves. Failing cells
// carry the current state as next, so writing it back changes nothing.
struct LoginCell {
  CK_RV rv;
  CK_STATE next;
};

// C_Login by current session state (rows S0..S4) and user type (CKU_SO,
// CKU_USER). A failed login keeps the state.
constexpr LoginCell kLoginTable[5][2] = {
    /* S0 */ {{CKR_SESSION_READ_ONLY_EXISTS, CKS_RO_PUBLIC_SESSION},
              {CKR_OK, CKS_RO_USER_FUNCTIONS}},
    /* S1 */ {{CKR_USER_ANOTHER_ALREADY_LOGGED_IN, CKS_RO_USER_FUNCTIONS},
              {CKR_USER_ALREADY_LOGGED_IN, CKS_RO_USER_FUNCTIONS}},
    /* S2 */ {{CKR_OK, CKS_RW_SO_FUNCTIONS}, {CKR_OK, CKS_RW_USER_FUNCTIONS}},
    /* S3 */ {{CKR_USER_ANOTHER_ALREADY_LOGGED_IN, CKS_RW_USER_FUNCTIONS},
              {CKR_USER_ALREADY_LOGGED_IN, CKS_RW_USER_FUNCTIONS}},
    /* S4 */ {{CKR_USER_ALREADY_LOGGED_IN, CKS_RW_SO_FUNCTIONS},
              {CKR_USER_ANOTHER_ALREADY_LOGGED_IN, CKS_RW_SO_FUNCTIONS}},
};

// Size of the opaque state C_GetOperationState hands out and C_SetOperationState insists on; its
// bytes describe no operation.
constexpr CK_ULONG kOperationStateLen = 256;

// Only the two public states count as logged out; every user and SO state counts as logged in.
bool logged_in(CK_STATE state) {
  return state != CKS_RO_PUBLIC_SESSION && state != CKS_RW_PUBLIC_SESSION;
}

}  // namespace

// Reopening is not refused: the application gets handle 1 again and the
// login state starts over.
extern "C" CK_RV C_OpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR /*pApplication*/,
                               CK_NOTIFY /*Notify*/, CK_SESSION_HANDLE_PTR phSession) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_slot(slotID); rv != CKR_OK) return rv;
    // Only serial sessions are offered, and this is refused before the output pointer is checked.
    if ((flags & CKF_SERIAL_SESSION) == 0) return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
    if (phSession == nullptr) return CKR_ARGUMENTS_BAD;
    lumavault_session_opened = true;
    // CKF_RW_SESSION is 0x2, so the mask yields 0 or 2, which are CKS_RO_PUBLIC_SESSION and
    // CKS_RW_PUBLIC_SESSION: a read-only open starts at S0, a read-write one at S2.
    lumavault_session_state = flags & CKF_RW_SESSION;
    *phSession = kSessionHandle;
    return CKR_OK;
  });
}

// Any handle is accepted and session 1 stays counted as open, in the public
// read-only state; only C_CloseAllSessions closes it.
extern "C" CK_RV C_CloseSession(CK_SESSION_HANDLE /*hSession*/) {
  return locked_entry([]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    lumavault_session_state = CKS_RO_PUBLIC_SESSION;
    // Ending the session also ends its operation and frees the digest and signing state behind it,
    // so the next Init starts from kOpNone.
    lumavault_active_operation = kOpNone;
    digest_release();
    sign_state_release();
    return CKR_OK;
  });
}

extern "C" CK_RV C_CloseAllSessions(CK_SLOT_ID slotID) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_slot(slotID); rv != CKR_OK) return rv;
    // Besides what C_CloseSession resets, the opened flag is cleared here.
    lumavault_session_opened = false;
    lumavault_session_state = CKS_RO_PUBLIC_SESSION;
    lumavault_active_operation = kOpNone;
    digest_release();
    sign_state_release();
    return CKR_OK;
  });
}

extern "C" CK_RV C_GetSessionInfo(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (pInfo == nullptr) return CKR_ARGUMENTS_BAD;
    pInfo->slotID = kSlotId;
    pInfo->state = lumavault_session_state;
    // States 2 to 4 are the read-write ones, so the flag follows from the number alone:
    // CKS_RW_USER_FUNCTIONS (3) reports serial and read-write, CKS_RO_USER_FUNCTIONS (1) serial
    // only.
    pInfo->flags = lumavault_session_state >= CKS_RW_PUBLIC_SESSION
                       ? CKF_SERIAL_SESSION | CKF_RW_SESSION
                       : CKF_SERIAL_SESSION;
    pInfo->ulDeviceError = 0;
    return CKR_OK;
  });
}

// No PIN is examined: each signature is approved on the user's phone.
extern "C" CK_RV C_Login(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType,
                         CK_UTF8CHAR_PTR /*pPin*/, CK_ULONG /*ulPinLen*/) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (userType != CKU_SO && userType != CKU_USER) return CKR_USER_TYPE_INVALID;
    // The state indexes the five rows directly, so anything above 4 would read past the table;
    // userType indexes the columns, CKU_SO being 0 and CKU_USER 1.
    if (lumavault_session_state > CKS_RW_SO_FUNCTIONS) return CKR_GENERAL_ERROR;
    // From S2 a CKU_USER login answers CKR_OK and moves to S3; repeating it reads row S3 and
    // answers CKR_USER_ALREADY_LOGGED_IN, staying in S3. From S0 a CKU_SO login answers
    // CKR_SESSION_READ_ONLY_EXISTS.
    const LoginCell& cell = kLoginTable[lumavault_session_state][userType];
    lumavault_session_state = cell.next;
    return cell.rv;
  });
}

// The state is deliberately left logged in: a later C_Login answers
// CKR_USER_ALREADY_LOGGED_IN until the session is reopened or closed.
extern "C" CK_RV C_Logout(CK_SESSION_HANDLE hSession) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (!logged_in(lumavault_session_state)) return CKR_USER_NOT_LOGGED_IN;
    return CKR_OK;
  });
}

extern "C" CK_RV C_GetOperationState(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pOperationState,
                                     CK_ULONG_PTR pulOperationStateLen) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (pulOperationStateLen == nullptr) return CKR_ARGUMENTS_BAD;
    // A null buffer is a length query answered with 256 and CKR_OK. A buffer under 256 gets
    // CKR_BUFFER_TOO_SMALL, with its length set as the profile decides. Only a large enough buffer
    // is filled, with 0x01 bytes.
    if (pOperationState != nullptr) {
      if (*pulOperationStateLen < kOperationStateLen)
        return buffer_too_small(pulOperationStateLen, kOperationStateLen);
      std::memset(pOperationState, 0x01, kOperationStateLen);
    }
    *pulOperationStateLen = kOperationStateLen;
    return CKR_OK;
  });
}

extern "C" CK_RV C_SetOperationState(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pOperationState,
                                     CK_ULONG ulOperationStateLen,
                                     CK_OBJECT_HANDLE /*hEncryptionKey*/,
                                     CK_OBJECT_HANDLE /*hAuthenticationKey*/) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    // Only state of exactly the length C_GetOperationState reports is taken, and its contents are
    // compared with nothing.
    if (ulOperationStateLen != kOperationStateLen || pOperationState == nullptr)
      return CKR_ARGUMENTS_BAD;
    return CKR_OK;
  });
}

namespace {

// Shared by both legacy calls: once the module and session checks pass, they answer
// CKR_FUNCTION_NOT_PARALLEL.
CK_RV legacy_parallel_call(CK_SESSION_HANDLE hSession) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    return CKR_FUNCTION_NOT_PARALLEL;
  });
}

}  // namespace

extern "C" CK_RV C_GetFunctionStatus(CK_SESSION_HANDLE hSession) {
  return legacy_parallel_call(hSession);
}

extern "C" CK_RV C_CancelFunction(CK_SESSION_HANDLE hSession) {
  return legacy_parallel_call(hSession);
}
