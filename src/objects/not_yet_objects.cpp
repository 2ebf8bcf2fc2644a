// Entry points not built yet: answered as unsupported until they are.
#include "pkcs11/cryptoki.h"

extern "C" CK_RV C_GetAttributeValue(CK_SESSION_HANDLE /*hSession*/, CK_OBJECT_HANDLE /*hObject*/, CK_ATTRIBUTE_PTR /*pTemplate*/, CK_ULONG /*ulCount*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_FindObjectsInit(CK_SESSION_HANDLE /*hSession*/, CK_ATTRIBUTE_PTR /*pTemplate*/, CK_ULONG /*ulCount*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_FindObjects(CK_SESSION_HANDLE /*hSession*/, CK_OBJECT_HANDLE_PTR /*phObject*/, CK_ULONG /*ulMaxObjectCount*/, CK_ULONG_PTR /*pulObjectCount*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}

extern "C" CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE /*hSession*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}
