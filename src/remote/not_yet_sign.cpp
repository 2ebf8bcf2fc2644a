// Entry points not built yet: answered as unsupported until they are.
#include "pkcs11/cryptoki.h"

extern "C" CK_RV C_Sign(CK_SESSION_HANDLE /*hSession*/, CK_BYTE_PTR /*pData*/, CK_ULONG /*ulDataLen*/, CK_BYTE_PTR /*pSignature*/, CK_ULONG_PTR /*pulSignatureLen*/) {
  return CKR_FUNCTION_NOT_SUPPORTED;
}
