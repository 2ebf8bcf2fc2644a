// Compile-time check: every structure the module reads or fills has the
// same size and field offsets as in p11-kit's independent pkcs11.h.
#include <p11-kit/pkcs11.h>

#include <cstddef>

namespace ours {
#include "pkcs11/cryptoki_types.h"
}

// Compares the module's own type, placed in namespace ours by the include above, with p11-kit's
// global type of the same name; the stringized name makes an error read, for example, "CK_INFO
// size".
#define SAME_SIZE(T) static_assert(sizeof(ours::T) == sizeof(::T), #T " size")
// An offset check catches fields in another order or with other padding even when the total size
// agrees.
#define SAME_FIELD(T, F) \
  static_assert(offsetof(ours::T, F) == offsetof(::T, F), #T "." #F " offset")

// The base types come first: a different CK_ULONG or CK_BBOOL size would move the fields of every
// structure that holds them.
SAME_SIZE(CK_ULONG);
SAME_SIZE(CK_BBOOL);
SAME_SIZE(CK_VERSION);

// Each field is checked on its own, so a structure the module fills puts every value where the
// caller reads it.
SAME_SIZE(CK_INFO);
SAME_FIELD(CK_INFO, cryptokiVersion);
SAME_FIELD(CK_INFO, manufacturerID);
SAME_FIELD(CK_INFO, flags);
SAME_FIELD(CK_INFO, libraryDescription);
SAME_FIELD(CK_INFO, libraryVersion);

SAME_SIZE(CK_SLOT_INFO);
SAME_FIELD(CK_SLOT_INFO, slotDescription);
SAME_FIELD(CK_SLOT_INFO, manufacturerID);
SAME_FIELD(CK_SLOT_INFO, flags);
SAME_FIELD(CK_SLOT_INFO, hardwareVersion);
SAME_FIELD(CK_SLOT_INFO, firmwareVersion);

SAME_SIZE(CK_TOKEN_INFO);
SAME_FIELD(CK_TOKEN_INFO, label);
SAME_FIELD(CK_TOKEN_INFO, manufacturerID);
SAME_FIELD(CK_TOKEN_INFO, model);
SAME_FIELD(CK_TOKEN_INFO, serialNumber);
SAME_FIELD(CK_TOKEN_INFO, flags);
SAME_FIELD(CK_TOKEN_INFO, ulMaxSessionCount);
SAME_FIELD(CK_TOKEN_INFO, ulSessionCount);
SAME_FIELD(CK_TOKEN_INFO, ulMaxRwSessionCount);
SAME_FIELD(CK_TOKEN_INFO, ulRwSessionCount);
SAME_FIELD(CK_TOKEN_INFO, ulMaxPinLen);
SAME_FIELD(CK_TOKEN_INFO, ulMinPinLen);
SAME_FIELD(CK_TOKEN_INFO, ulTotalPublicMemory);
SAME_FIELD(CK_TOKEN_INFO, ulFreePublicMemory);
SAME_FIELD(CK_TOKEN_INFO, ulTotalPrivateMemory);
SAME_FIELD(CK_TOKEN_INFO, ulFreePrivateMemory);
SAME_FIELD(CK_TOKEN_INFO, hardwareVersion);
SAME_FIELD(CK_TOKEN_INFO, firmwareVersion);
SAME_FIELD(CK_TOKEN_INFO, utcTime);

SAME_SIZE(CK_SESSION_INFO);
SAME_FIELD(CK_SESSION_INFO, slotID);
SAME_FIELD(CK_SESSION_INFO, state);
SAME_FIELD(CK_SESSION_INFO, flags);
SAME_FIELD(CK_SESSION_INFO, ulDeviceError);

// The mechanism and its PSS parameters are read from the caller's memory, so their layout must
// match for the module to see the right hash, mask function and salt length.
SAME_SIZE(CK_MECHANISM);
SAME_FIELD(CK_MECHANISM, mechanism);
SAME_FIELD(CK_MECHANISM, pParameter);
SAME_FIELD(CK_MECHANISM, ulParameterLen);

SAME_SIZE(CK_MECHANISM_INFO);
SAME_FIELD(CK_MECHANISM_INFO, ulMinKeySize);
SAME_FIELD(CK_MECHANISM_INFO, ulMaxKeySize);
SAME_FIELD(CK_MECHANISM_INFO, flags);

SAME_SIZE(CK_ATTRIBUTE);
SAME_FIELD(CK_ATTRIBUTE, type);
SAME_FIELD(CK_ATTRIBUTE, pValue);
SAME_FIELD(CK_ATTRIBUTE, ulValueLen);

SAME_SIZE(CK_RSA_PKCS_PSS_PARAMS);
SAME_FIELD(CK_RSA_PKCS_PSS_PARAMS, hashAlg);
SAME_FIELD(CK_RSA_PKCS_PSS_PARAMS, mgf);
SAME_FIELD(CK_RSA_PKCS_PSS_PARAMS, sLen);

// Only the size of the initialization arguments is compared, not their fields.
SAME_SIZE(CK_C_INITIALIZE_ARGS);

// The function list is a table of pointers: an entry at another offset would make a call to one
// function reach another.
SAME_SIZE(CK_FUNCTION_LIST);
SAME_FIELD(CK_FUNCTION_LIST, version);
// Shorthand for checking the offset of one entry of the function list.
#define SAME_SLOT(F) SAME_FIELD(CK_FUNCTION_LIST, F)
SAME_SLOT(C_Initialize);
SAME_SLOT(C_Finalize);
SAME_SLOT(C_GetInfo);
SAME_SLOT(C_GetFunctionList);
SAME_SLOT(C_GetSlotList);
SAME_SLOT(C_GetSlotInfo);
SAME_SLOT(C_GetTokenInfo);
SAME_SLOT(C_GetMechanismList);
SAME_SLOT(C_GetMechanismInfo);
SAME_SLOT(C_InitToken);
SAME_SLOT(C_InitPIN);
SAME_SLOT(C_SetPIN);
SAME_SLOT(C_OpenSession);
SAME_SLOT(C_CloseSession);
SAME_SLOT(C_CloseAllSessions);
SAME_SLOT(C_GetSessionInfo);
SAME_SLOT(C_GetOperationState);
SAME_SLOT(C_SetOperationState);
SAME_SLOT(C_Login);
SAME_SLOT(C_Logout);
SAME_SLOT(C_CreateObject);
SAME_SLOT(C_CopyObject);
SAME_SLOT(C_DestroyObject);
SAME_SLOT(C_GetObjectSize);
SAME_SLOT(C_GetAttributeValue);
SAME_SLOT(C_SetAttributeValue);
SAME_SLOT(C_FindObjectsInit);
SAME_SLOT(C_FindObjects);
SAME_SLOT(C_FindObjectsFinal);
SAME_SLOT(C_EncryptInit);
SAME_SLOT(C_Encrypt);
SAME_SLOT(C_EncryptUpdate);
SAME_SLOT(C_EncryptFinal);
SAME_SLOT(C_DecryptInit);
SAME_SLOT(C_Decrypt);
SAME_SLOT(C_DecryptUpdate);
SAME_SLOT(C_DecryptFinal);
SAME_SLOT(C_DigestInit);
SAME_SLOT(C_Digest);
SAME_SLOT(C_DigestUpdate);
SAME_SLOT(C_DigestKey);
SAME_SLOT(C_DigestFinal);
SAME_SLOT(C_SignInit);
SAME_SLOT(C_Sign);
SAME_SLOT(C_SignUpdate);
SAME_SLOT(C_SignFinal);
SAME_SLOT(C_SignRecoverInit);
SAME_SLOT(C_SignRecover);
SAME_SLOT(C_VerifyInit);
SAME_SLOT(C_Verify);
SAME_SLOT(C_VerifyUpdate);
SAME_SLOT(C_VerifyFinal);
SAME_SLOT(C_VerifyRecoverInit);
SAME_SLOT(C_VerifyRecover);
SAME_SLOT(C_DigestEncryptUpdate);
SAME_SLOT(C_DecryptDigestUpdate);
SAME_SLOT(C_SignEncryptUpdate);
SAME_SLOT(C_DecryptVerifyUpdate);
SAME_SLOT(C_GenerateKey);
SAME_SLOT(C_GenerateKeyPair);
SAME_SLOT(C_WrapKey);
SAME_SLOT(C_UnwrapKey);
SAME_SLOT(C_DeriveKey);
SAME_SLOT(C_SeedRandom);
SAME_SLOT(C_GenerateRandom);
SAME_SLOT(C_GetFunctionStatus);
SAME_SLOT(C_CancelFunction);
// Every entry from C_Initialize to this last one is checked, in the order of the table.
SAME_SLOT(C_WaitForSlotEvent);
