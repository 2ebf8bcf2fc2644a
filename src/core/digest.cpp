// Digesting, answered by validation only: whatever was digested, the digest
// is the fixed 20-byte value.
#include "core/fixed_results.h"
#include "core/operation_entries.h"

extern "C" CK_RV C_DigestInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism) {
  return init_entry(OperationCall::kDigestInit, MechanismCall::kDigestInit, hSession,
                    pMechanism, 0);
}

extern "C" CK_RV C_Digest(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                          CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_step(OperationCall::kDigest); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (ulDataLen == 0 || pulDigestLen == nullptr) return CKR_ARGUMENTS_BAD;
    if (pData == nullptr) return CKR_ARGUMENTS_BAD;
    if (CK_RV rv = deliver(kDigestValue, pDigest, pulDigestLen); rv != CKR_OK) return rv;
    if (pDigest != nullptr) take_step(OperationCall::kDigest);
    return CKR_OK;
  });
}

extern "C" CK_RV C_DigestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart,
                                CK_ULONG ulPartLen) {
  return part_entry(OperationCall::kDigestUpdate, hSession, pPart, ulPartLen);
}

extern "C" CK_RV C_DigestKey(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hKey) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_step(OperationCall::kDigestKey); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (hKey != kSecretKey) return CKR_OBJECT_HANDLE_INVALID;
    return CKR_OK;
  });
}

extern "C" CK_RV C_DigestFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pDigest,
                               CK_ULONG_PTR pulDigestLen) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_step(OperationCall::kDigestFinal); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (pulDigestLen == nullptr) return CKR_ARGUMENTS_BAD;
    if (CK_RV rv = deliver(kDigestValue, pDigest, pulDigestLen); rv != CKR_OK) return rv;
    if (pDigest != nullptr) take_step(OperationCall::kDigestFinal);
    return CKR_OK;
  });
}
