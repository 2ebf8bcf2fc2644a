// Verification, answered by validation only: exactly the fixed ten-byte
// signature verifies, whatever the data.
#include <algorithm>

#include "core/fixed_results.h"
#include "core/operation_entries.h"

namespace {

// The length is compared first, so std::equal reads only as many bytes as the caller declared: a
// signature one byte shorter than kSignatureValue gives CKR_SIGNATURE_LEN_RANGE without any
// comparison.
CK_RV check_signature(CK_BYTE_PTR signature, CK_ULONG signature_len) {
  if (signature_len != kSignatureValue.size()) return CKR_SIGNATURE_LEN_RANGE;
  if (!std::equal(kSignatureValue.begin(), kSignatureValue.end(), signature))
    return CKR_SIGNATURE_INVALID;
  return CKR_OK;
}

}  // namespace

extern "C" CK_RV C_VerifyInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                              CK_OBJECT_HANDLE hKey) {
  return init_entry(OperationCall::kVerifyInit, MechanismCall::kVerifyInit, hSession,
                    pMechanism, hKey);
}

// A signature that does not match leaves the operation active, so the
// application may try again.
extern "C" CK_RV C_Verify(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                          CK_BYTE_PTR pSignature, CK_ULONG ulSignatureLen) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    // The order of checks decides which error a call with several faults gets: an out-of-order
    // call is refused by require_step even when its session handle is also bad.
    if (CK_RV rv = require_step(OperationCall::kVerify); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    // The data must be given and must not be empty, although its bytes never affect the result.
    if (pSignature == nullptr || ulSignatureLen == 0 || ulDataLen == 0) return CKR_ARGUMENTS_BAD;
    if (pData == nullptr) return CKR_ARGUMENTS_BAD;
    if (CK_RV rv = check_signature(pSignature, ulSignatureLen); rv != CKR_OK) return rv;
    // Any earlier return, bad arguments included, leaves the operation state as it was; only a
    // matching signature advances it.
    take_step(OperationCall::kVerify);
    return CKR_OK;
  });
}

extern "C" CK_RV C_VerifyUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart,
                                CK_ULONG ulPartLen) {
  return part_entry(OperationCall::kVerifyUpdate, hSession, pPart, ulPartLen);
}

extern "C" CK_RV C_VerifyFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature,
                               CK_ULONG ulSignatureLen) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_step(OperationCall::kVerifyFinal); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    // No data is taken here; the result rests only on the signature, and a zero length or a null
    // pointer gives CKR_ARGUMENTS_BAD before any comparison.
    if (ulSignatureLen == 0) return CKR_ARGUMENTS_BAD;
    if (pSignature == nullptr) return CKR_ARGUMENTS_BAD;
    if (CK_RV rv = check_signature(pSignature, ulSignatureLen); rv != CKR_OK) return rv;
    take_step(OperationCall::kVerifyFinal);
    return CKR_OK;
  });
}

extern "C" CK_RV C_VerifyRecoverInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                     CK_OBJECT_HANDLE hKey) {
  return init_entry(OperationCall::kVerifyRecoverInit, MechanismCall::kVerifyRecoverInit,
                    hSession, pMechanism, hKey);
}

extern "C" CK_RV C_VerifyRecover(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature,
                                 CK_ULONG ulSignatureLen, CK_BYTE_PTR pData,
                                 CK_ULONG_PTR pulDataLen) {
  // Recovery uses the shared transform entry, the same path as other calls that turn input bytes
  // into output bytes.
  return transform_entry(OperationCall::kVerifyRecover, hSession, pSignature, ulSignatureLen,
                         pData, pulDataLen);
}
