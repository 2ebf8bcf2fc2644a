// Encryption and decryption, answered by validation only: the data is
// transformed with XOR 0xAB, so decrypting what was encrypted gives it back.
#include "core/operation_entries.h"

namespace {

// A block-less transform leaves nothing for the last part: nothing is
// written and no size is tested, the length is 0. A NULL output pointer is
// only a length query and ends nothing.
CK_RV final_entry(OperationCall step, CK_SESSION_HANDLE session, CK_BYTE_PTR last_part,
                  CK_ULONG_PTR last_part_len) {
  // Checks run in order under the lock (initialization, whether this step is allowed now, the
  // session, then the length pointer) and the first failure is returned.
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_step(step); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(session); rv != CKR_OK) return rv;
    if (last_part_len == nullptr) return CKR_ARGUMENTS_BAD;
    // Taken before the length is stored; as no byte is written, even a *last_part_len of 0 ends
    // the operation.
    if (last_part != nullptr) take_step(step);
    *last_part_len = 0;
    return CKR_OK;
  });
}

}  // namespace

// Both inits share init_entry; the OperationCall and MechanismCall passed tell it which operation
// starts and which mechanism rules apply.
extern "C" CK_RV C_EncryptInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                               CK_OBJECT_HANDLE hKey) {
  return init_entry(OperationCall::kEncryptInit, MechanismCall::kEncryptInit, hSession,
                    pMechanism, hKey);
}

// The one-call and update forms both go through transform_entry and differ here only in the step
// passed.
extern "C" CK_RV C_Encrypt(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                           CK_BYTE_PTR pEncryptedData, CK_ULONG_PTR pulEncryptedDataLen) {
  return transform_entry(OperationCall::kEncrypt, hSession, pData, ulDataLen, pEncryptedData,
                         pulEncryptedDataLen);
}

// No Digested value is passed, unlike the dual updates of dual_updates.cpp.
extern "C" CK_RV C_EncryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart,
                                 CK_ULONG ulPartLen, CK_BYTE_PTR pEncryptedPart,
                                 CK_ULONG_PTR pulEncryptedPartLen) {
  return transform_entry(OperationCall::kEncryptUpdate, hSession, pPart, ulPartLen,
                         pEncryptedPart, pulEncryptedPartLen);
}

// Reports a zero-length last part on success, as final_entry does for every block-less transform.
extern "C" CK_RV C_EncryptFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pLastEncryptedPart,
                                CK_ULONG_PTR pulLastEncryptedPartLen) {
  return final_entry(OperationCall::kEncryptFinal, hSession, pLastEncryptedPart,
                     pulLastEncryptedPartLen);
}

// Mirrors C_EncryptInit with the decryption steps, so both directions share the same checks.
extern "C" CK_RV C_DecryptInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                               CK_OBJECT_HANDLE hKey) {
  return init_entry(OperationCall::kDecryptInit, MechanismCall::kDecryptInit, hSession,
                    pMechanism, hKey);
}

extern "C" CK_RV C_Decrypt(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedData,
                           CK_ULONG ulEncryptedDataLen, CK_BYTE_PTR pData,
                           CK_ULONG_PTR pulDataLen) {
  return transform_entry(OperationCall::kDecrypt, hSession, pEncryptedData, ulEncryptedDataLen,
                         pData, pulDataLen);
}

extern "C" CK_RV C_DecryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedPart,
                                 CK_ULONG ulEncryptedPartLen, CK_BYTE_PTR pPart,
                                 CK_ULONG_PTR pulPartLen) {
  return transform_entry(OperationCall::kDecryptUpdate, hSession, pEncryptedPart,
                         ulEncryptedPartLen, pPart, pulPartLen);
}

// Same final_entry as encryption: nothing is held back for the last part.
extern "C" CK_RV C_DecryptFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pLastPart,
                                CK_ULONG_PTR pulLastPartLen) {
  return final_entry(OperationCall::kDecryptFinal, hSession, pLastPart, pulLastPartLen);
}
