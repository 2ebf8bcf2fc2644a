// The signing entry points that never reach the service. C_SignInit
// records the key and, for RSA-PSS, the caller's parameters; C_SignUpdate,
// C_SignFinal and the sign-with-recovery pair answer by validation only.
#include <cstdio>

#include "core/fixed_results.h"
#include "core/log.h"
#include "core/operation_entries.h"

namespace {

// The module keeps its own copy, so that nothing dangles if the caller's
// structure is gone by the time the request is built; a null pParameter
// means the request carries no PSS details, as for PKCS #1 v1.5.
void record_sign_mechanism(const CK_MECHANISM& mechanism, CK_OBJECT_HANDLE key) {
  lumavault_sign_key = key - kPrivateKeyHandleBase;
  if (mechanism.mechanism != CKM_RSA_PKCS_PSS || mechanism.pParameter == nullptr) return;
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
    // Parameters of an earlier operation never survive a new one, failed or not.
    lumavault_sign_pss_params = nullptr;
    CK_RV rv = check_mechanism(MechanismCall::kSignInit, *pMechanism, hKey);
    if (rv == CKR_MECHANISM_INVALID) log_invalid_mechanism(pMechanism->mechanism);
    if (rv != CKR_OK) return rv;
    record_sign_mechanism(*pMechanism, hKey);
    take_step(OperationCall::kSignInit);
    return CKR_OK;
  });
}

extern "C" CK_RV C_SignUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen) {
  return part_entry(OperationCall::kSignUpdate, hSession, pPart, ulPartLen);
}

// The PSS parameters are dropped on entry, whatever the outcome: a
// C_SignFinal ends any use of them. Not those of a signature another thread
// is performing, though: it may yet keep its operation for a retry.
extern "C" CK_RV C_SignFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature,
                             CK_ULONG_PTR pulSignatureLen) {
  return locked_entry([&]() -> CK_RV {
    if (!lumavault_sign_running) lumavault_sign_pss_params = nullptr;
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_step(OperationCall::kSignFinal); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (pulSignatureLen == nullptr) return CKR_ARGUMENTS_BAD;
    if (CK_RV rv = deliver(kSignatureValue, pSignature, pulSignatureLen); rv != CKR_OK) return rv;
    if (pSignature != nullptr) take_step(OperationCall::kSignFinal);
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
