// The dual-function updates: each serves only its dual operation, which is
// entered by starting the second half while the first is active. The
// digesting ones digest the plaintext: what is about to be encrypted, or
// what decryption produced.
#include "core/operation_entries.h"

extern "C" CK_RV C_DigestEncryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart,
                                       CK_ULONG ulPartLen, CK_BYTE_PTR pEncryptedPart,
                                       CK_ULONG_PTR pulEncryptedPartLen) {
  return transform_entry(OperationCall::kDigestEncryptUpdate, hSession, pPart, ulPartLen,
                         pEncryptedPart, pulEncryptedPartLen, Digested::kInput);
}

extern "C" CK_RV C_DecryptDigestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedPart,
                                       CK_ULONG ulEncryptedPartLen, CK_BYTE_PTR pPart,
                                       CK_ULONG_PTR pulPartLen) {
  return transform_entry(OperationCall::kDecryptDigestUpdate, hSession, pEncryptedPart,
                         ulEncryptedPartLen, pPart, pulPartLen, Digested::kOutput);
}

extern "C" CK_RV C_SignEncryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart,
                                     CK_ULONG ulPartLen, CK_BYTE_PTR pEncryptedPart,
                                     CK_ULONG_PTR pulEncryptedPartLen) {
  return transform_entry(OperationCall::kSignEncryptUpdate, hSession, pPart, ulPartLen,
                         pEncryptedPart, pulEncryptedPartLen);
}

extern "C" CK_RV C_DecryptVerifyUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedPart,
                                       CK_ULONG ulEncryptedPartLen, CK_BYTE_PTR pPart,
                                       CK_ULONG_PTR pulPartLen) {
  return transform_entry(OperationCall::kDecryptVerifyUpdate, hSession, pEncryptedPart,
                         ulEncryptedPartLen, pPart, pulPartLen);
}
