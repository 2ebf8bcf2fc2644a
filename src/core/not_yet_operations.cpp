// Entry points not built yet: answered as unsupported until they are.
#include "pkcs11/cryptoki.h"

extern "C" CK_RV C_CreateObject(CK_SESSION_HANDLE /*hSession*/, CK_ATTRIBUTE_PTR /*pTemplate*/, CK_ULONG /*ulCount*/, CK_OBJECT_HANDLE_PTR /*phObject*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_CopyObject(CK_SESSION_HANDLE /*hSession*/, CK_OBJECT_HANDLE /*hObject*/, CK_ATTRIBUTE_PTR /*pTemplate*/, CK_ULONG /*ulCount*/, CK_OBJECT_HANDLE_PTR /*phNewObject*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_DestroyObject(CK_SESSION_HANDLE /*hSession*/, CK_OBJECT_HANDLE /*hObject*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_GetObjectSize(CK_SESSION_HANDLE /*hSession*/, CK_OBJECT_HANDLE /*hObject*/, CK_ULONG_PTR /*pulSize*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_SetAttributeValue(CK_SESSION_HANDLE /*hSession*/, CK_OBJECT_HANDLE /*hObject*/, CK_ATTRIBUTE_PTR /*pTemplate*/, CK_ULONG /*ulCount*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_EncryptInit(CK_SESSION_HANDLE /*hSession*/, CK_MECHANISM_PTR /*pMechanism*/, CK_OBJECT_HANDLE /*hKey*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_Encrypt(CK_SESSION_HANDLE /*hSession*/, CK_BYTE_PTR /*pData*/, CK_ULONG /*ulDataLen*/, CK_BYTE_PTR /*pEncryptedData*/, CK_ULONG_PTR /*pulEncryptedDataLen*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_EncryptUpdate(CK_SESSION_HANDLE /*hSession*/, CK_BYTE_PTR /*pPart*/, CK_ULONG /*ulPartLen*/, CK_BYTE_PTR /*pEncryptedPart*/, CK_ULONG_PTR /*pulEncryptedPartLen*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_EncryptFinal(CK_SESSION_HANDLE /*hSession*/, CK_BYTE_PTR /*pLastEncryptedPart*/, CK_ULONG_PTR /*pulLastEncryptedPartLen*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_DecryptInit(CK_SESSION_HANDLE /*hSession*/, CK_MECHANISM_PTR /*pMechanism*/, CK_OBJECT_HANDLE /*hKey*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_Decrypt(CK_SESSION_HANDLE /*hSession*/, CK_BYTE_PTR /*pEncryptedData*/, CK_ULONG /*ulEncryptedDataLen*/, CK_BYTE_PTR /*pData*/, CK_ULONG_PTR /*pulDataLen*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_DecryptUpdate(CK_SESSION_HANDLE /*hSession*/, CK_BYTE_PTR /*pEncryptedPart*/, CK_ULONG /*ulEncryptedPartLen*/, CK_BYTE_PTR /*pPart*/, CK_ULONG_PTR /*pulPartLen*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_DecryptFinal(CK_SESSION_HANDLE /*hSession*/, CK_BYTE_PTR /*pLastPart*/, CK_ULONG_PTR /*pulLastPartLen*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_DigestInit(CK_SESSION_HANDLE /*hSession*/, CK_MECHANISM_PTR /*pMechanism*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_Digest(CK_SESSION_HANDLE /*hSession*/, CK_BYTE_PTR /*pData*/, CK_ULONG /*ulDataLen*/, CK_BYTE_PTR /*pDigest*/, CK_ULONG_PTR /*pulDigestLen*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_DigestUpdate(CK_SESSION_HANDLE /*hSession*/, CK_BYTE_PTR /*pPart*/, CK_ULONG /*ulPartLen*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_DigestKey(CK_SESSION_HANDLE /*hSession*/, CK_OBJECT_HANDLE /*hKey*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_DigestFinal(CK_SESSION_HANDLE /*hSession*/, CK_BYTE_PTR /*pDigest*/, CK_ULONG_PTR /*pulDigestLen*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_SignInit(CK_SESSION_HANDLE /*hSession*/, CK_MECHANISM_PTR /*pMechanism*/, CK_OBJECT_HANDLE /*hKey*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_SignUpdate(CK_SESSION_HANDLE /*hSession*/, CK_BYTE_PTR /*pPart*/, CK_ULONG /*ulPartLen*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_SignFinal(CK_SESSION_HANDLE /*hSession*/, CK_BYTE_PTR /*pSignature*/, CK_ULONG_PTR /*pulSignatureLen*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_SignRecoverInit(CK_SESSION_HANDLE /*hSession*/, CK_MECHANISM_PTR /*pMechanism*/, CK_OBJECT_HANDLE /*hKey*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_SignRecover(CK_SESSION_HANDLE /*hSession*/, CK_BYTE_PTR /*pData*/, CK_ULONG /*ulDataLen*/, CK_BYTE_PTR /*pSignature*/, CK_ULONG_PTR /*pulSignatureLen*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_VerifyInit(CK_SESSION_HANDLE /*hSession*/, CK_MECHANISM_PTR /*pMechanism*/, CK_OBJECT_HANDLE /*hKey*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_Verify(CK_SESSION_HANDLE /*hSession*/, CK_BYTE_PTR /*pData*/, CK_ULONG /*ulDataLen*/, CK_BYTE_PTR /*pSignature*/, CK_ULONG /*ulSignatureLen*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_VerifyUpdate(CK_SESSION_HANDLE /*hSession*/, CK_BYTE_PTR /*pPart*/, CK_ULONG /*ulPartLen*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_VerifyFinal(CK_SESSION_HANDLE /*hSession*/, CK_BYTE_PTR /*pSignature*/, CK_ULONG /*ulSignatureLen*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_VerifyRecoverInit(CK_SESSION_HANDLE /*hSession*/, CK_MECHANISM_PTR /*pMechanism*/, CK_OBJECT_HANDLE /*hKey*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_VerifyRecover(CK_SESSION_HANDLE /*hSession*/, CK_BYTE_PTR /*pSignature*/, CK_ULONG /*ulSignatureLen*/, CK_BYTE_PTR /*pData*/, CK_ULONG_PTR /*pulDataLen*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_DigestEncryptUpdate(CK_SESSION_HANDLE /*hSession*/, CK_BYTE_PTR /*pPart*/, CK_ULONG /*ulPartLen*/, CK_BYTE_PTR /*pEncryptedPart*/, CK_ULONG_PTR /*pulEncryptedPartLen*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_DecryptDigestUpdate(CK_SESSION_HANDLE /*hSession*/, CK_BYTE_PTR /*pEncryptedPart*/, CK_ULONG /*ulEncryptedPartLen*/, CK_BYTE_PTR /*pPart*/, CK_ULONG_PTR /*pulPartLen*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_SignEncryptUpdate(CK_SESSION_HANDLE /*hSession*/, CK_BYTE_PTR /*pPart*/, CK_ULONG /*ulPartLen*/, CK_BYTE_PTR /*pEncryptedPart*/, CK_ULONG_PTR /*pulEncryptedPartLen*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_DecryptVerifyUpdate(CK_SESSION_HANDLE /*hSession*/, CK_BYTE_PTR /*pEncryptedPart*/, CK_ULONG /*ulEncryptedPartLen*/, CK_BYTE_PTR /*pPart*/, CK_ULONG_PTR /*pulPartLen*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_GenerateKey(CK_SESSION_HANDLE /*hSession*/, CK_MECHANISM_PTR /*pMechanism*/, CK_ATTRIBUTE_PTR /*pTemplate*/, CK_ULONG /*ulCount*/, CK_OBJECT_HANDLE_PTR /*phKey*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_GenerateKeyPair(CK_SESSION_HANDLE /*hSession*/, CK_MECHANISM_PTR /*pMechanism*/, CK_ATTRIBUTE_PTR /*pPublicKeyTemplate*/, CK_ULONG /*ulPublicKeyAttributeCount*/, CK_ATTRIBUTE_PTR /*pPrivateKeyTemplate*/, CK_ULONG /*ulPrivateKeyAttributeCount*/, CK_OBJECT_HANDLE_PTR /*phPublicKey*/, CK_OBJECT_HANDLE_PTR /*phPrivateKey*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_WrapKey(CK_SESSION_HANDLE /*hSession*/, CK_MECHANISM_PTR /*pMechanism*/, CK_OBJECT_HANDLE /*hWrappingKey*/, CK_OBJECT_HANDLE /*hKey*/, CK_BYTE_PTR /*pWrappedKey*/, CK_ULONG_PTR /*pulWrappedKeyLen*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_UnwrapKey(CK_SESSION_HANDLE /*hSession*/, CK_MECHANISM_PTR /*pMechanism*/, CK_OBJECT_HANDLE /*hUnwrappingKey*/, CK_BYTE_PTR /*pWrappedKey*/, CK_ULONG /*ulWrappedKeyLen*/, CK_ATTRIBUTE_PTR /*pTemplate*/, CK_ULONG /*ulAttributeCount*/, CK_OBJECT_HANDLE_PTR /*phKey*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_DeriveKey(CK_SESSION_HANDLE /*hSession*/, CK_MECHANISM_PTR /*pMechanism*/, CK_OBJECT_HANDLE /*hBaseKey*/, CK_ATTRIBUTE_PTR /*pTemplate*/, CK_ULONG /*ulAttributeCount*/, CK_OBJECT_HANDLE_PTR /*phKey*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_SeedRandom(CK_SESSION_HANDLE /*hSession*/, CK_BYTE_PTR /*pSeed*/, CK_ULONG /*ulSeedLen*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_GenerateRandom(CK_SESSION_HANDLE /*hSession*/, CK_BYTE_PTR /*pRandomData*/, CK_ULONG /*ulRandomLen*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}
