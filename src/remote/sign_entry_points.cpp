// The signing entry points that never reach the service. C_SignInit
// records the key, the mechanism and, for RSA-PSS, the caller's
// parameters; the sign-with-recovery pair answers by validation only.
#include <cstdio>

#include "core/hashes.h"
#include "core/log.h"
#include "core/operation_entries.h"
#include "core/sign_state.h"

namespace {

bool signs_with_pss(CK_MECHANISM_TYPE type) {
  const HashSignRow* row = hash_sign_row(type);
  return type == CKM_RSA_PKCS_PSS || (row != nullptr && row->pss);
}

// The module keeps its own copy, so that nothing dangles if the caller's
// structure is gone by the time the request is built; a null pParameter
// means the request carries no PSS details, as for PKCS #1 v1.5.
void record_sign_mechanism(const CK_MECHANISM& mechanism, CK_OBJECT_HANDLE key) {
  lumavault_sign_key = key - kPrivateKeyHandleBase;
  if (!signs_with_pss(mechanism.mechanism) || mechanism.pParameter == nullptr) return;
  lumavault_sign_pss_copy = *static_cast<const CK_RSA_PKCS_PSS_PARAMS*>(mechanism.pParameter);
  lumavault_sign_pss_params = &lumavault_sign_pss_copy;
}

void log_invalid_mechanism(CK_MECHANISM_TYPE type) {
  std::snprintf(logmsg, sizeof logmsg, "Mecanismo invalido: %#x",
                static_cast<unsigned>(type & 0xFFFFFFFFUL));
  Log(logmsg);
}

}  // namespace

extern "C" CK_RV C_SignInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                            CK_OBJECT_HANDLE hKey) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_step(OperationCall::kSignInit); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (pMechanism == nullptr) return CKR_ARGUMENTS_BAD;
    // Parameters and data of an earlier operation never survive a new one,
    // failed or not.
    lumavault_sign_pss_params = nullptr;
    sign_state_release();
    CK_RV rv = check_mechanism(MechanismCall::kSignInit, *pMechanism, hKey);
    if (rv == CKR_MECHANISM_INVALID) log_invalid_mechanism(pMechanism->mechanism);
    if (rv != CKR_OK) return rv;
    if (CK_RV begun = sign_state_begin(pMechanism->mechanism); begun != CKR_OK) return begun;
    record_sign_mechanism(*pMechanism, hKey);
    take_step(OperationCall::kSignInit);
    return CKR_OK;
  });
}

extern "C" CK_RV C_SignRecoverInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                   CK_OBJECT_HANDLE hKey) {
  return init_entry(OperationCall::kSignRecoverInit, MechanismCall::kSignRecoverInit, hSession,
                    pMechanism, hKey);
}

extern "C" CK_RV C_SignRecover(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                               CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen) {
  return transform_entry(OperationCall::kSignRecover, hSession, pData, ulDataLen, pSignature,
                         pulSignatureLen);
}
