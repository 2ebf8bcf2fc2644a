// Key management, answered by validation only: no key is made, wrapped or
// unwrapped; new keys are the fixed secret key 2, and a wrapped key is the
// fixed ten-byte value.
#include "core/fixed_results.h"
#include "core/operation_rules.h"
#include "core/template_checks.h"

// Checks run in a fixed order (initialization, session, mechanism, arguments, template), and the
// first failure is returned. A call with an unknown mechanism and a null phKey therefore reports
// the mechanism, not the arguments. Nothing is generated: on success the handle is always
// kSecretKey.
extern "C" CK_RV C_GenerateKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                               CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                               CK_OBJECT_HANDLE_PTR phKey) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (pMechanism == nullptr) return CKR_ARGUMENTS_BAD;
    if (CK_RV rv = check_mechanism(MechanismCall::kGenerateKey, *pMechanism); rv != CKR_OK)
      return rv;
    // A template of zero attributes is refused. Both this and the output pointer are tested before
    // pTemplate, so a null template with a count of zero still gives CKR_ARGUMENTS_BAD.
    if (ulCount == 0 || phKey == nullptr) return CKR_ARGUMENTS_BAD;
    if (pTemplate == nullptr) return CKR_ARGUMENTS_BAD;
    // Attribute values are read only here, once pTemplate is known to be non-null and ulCount
    // non-zero.
    if (CK_RV rv = check_attribute_values(pTemplate, ulCount); rv != CKR_OK) return rv;
    *phKey = kSecretKey;
    return CKR_OK;
  });
}

// Refused even before C_Initialize: no argument is looked at.
extern "C" CK_RV C_GenerateKeyPair(CK_SESSION_HANDLE /*hSession*/,
                                   CK_MECHANISM_PTR /*pMechanism*/,
                                   CK_ATTRIBUTE_PTR /*pPublicKeyTemplate*/,
                                   CK_ULONG /*ulPublicKeyAttributeCount*/,
                                   CK_ATTRIBUTE_PTR /*pPrivateKeyTemplate*/,
                                   CK_ULONG /*ulPrivateKeyAttributeCount*/,
                                   CK_OBJECT_HANDLE_PTR /*phPublicKey*/,
                                   CK_OBJECT_HANDLE_PTR /*phPrivateKey*/) {
  return locked_entry([]() -> CK_RV { return CKR_FUNCTION_NOT_SUPPORTED; });
}

// hKey, the key to be wrapped, is judged by check_mechanism, while the wrapping key must be
// exactly kRsaPublicKey. The mechanism is checked first, so a wrong mechanism is reported before a
// wrong wrapping key.
extern "C" CK_RV C_WrapKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                           CK_OBJECT_HANDLE hWrappingKey, CK_OBJECT_HANDLE hKey,
                           CK_BYTE_PTR pWrappedKey, CK_ULONG_PTR pulWrappedKeyLen) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (pMechanism == nullptr) return CKR_ARGUMENTS_BAD;
    if (CK_RV rv = check_mechanism(MechanismCall::kWrapKey, *pMechanism, hKey); rv != CKR_OK)
      return rv;
    if (hWrappingKey != kRsaPublicKey) return CKR_KEY_HANDLE_INVALID;
    if (pulWrappedKeyLen == nullptr) return CKR_ARGUMENTS_BAD;
    // The wrapped key handed back is always the bytes of kSignatureValue, whatever mechanism or
    // keys were given.
    return deliver(kSignatureValue, pWrappedKey, pulWrappedKeyLen);
  });
}

// The wrapped bytes are only checked to be present and non-empty, never read. The unwrapping key
// is judged by check_mechanism, and the new key is always kSecretKey.
extern "C" CK_RV C_UnwrapKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                             CK_OBJECT_HANDLE hUnwrappingKey, CK_BYTE_PTR pWrappedKey,
                             CK_ULONG ulWrappedKeyLen, CK_ATTRIBUTE_PTR pTemplate,
                             CK_ULONG ulAttributeCount, CK_OBJECT_HANDLE_PTR phKey) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (pMechanism == nullptr) return CKR_ARGUMENTS_BAD;
    if (CK_RV rv = check_mechanism(MechanismCall::kUnwrapKey, *pMechanism, hUnwrappingKey);
        rv != CKR_OK)
      return rv;
    if (ulAttributeCount == 0 || phKey == nullptr || pTemplate == nullptr || ulWrappedKeyLen == 0)
      return CKR_ARGUMENTS_BAD;
    if (pWrappedKey == nullptr) return CKR_ARGUMENTS_BAD;
    if (CK_RV rv = check_attribute_values(pTemplate, ulAttributeCount); rv != CKR_OK) return rv;
    *phKey = kSecretKey;
    return CKR_OK;
  });
}

// pTemplate and ulAttributeCount are never examined, so a null template with any count succeeds.
// Only the mechanism, the base key and the output pointer decide the result.
extern "C" CK_RV C_DeriveKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                             CK_OBJECT_HANDLE hBaseKey, CK_ATTRIBUTE_PTR /*pTemplate*/,
                             CK_ULONG /*ulAttributeCount*/, CK_OBJECT_HANDLE_PTR phKey) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (pMechanism == nullptr) return CKR_ARGUMENTS_BAD;
    if (CK_RV rv = check_mechanism(MechanismCall::kDeriveKey, *pMechanism, hBaseKey);
        rv != CKR_OK)
      return rv;
    if (phKey == nullptr) return CKR_ARGUMENTS_BAD;
    *phKey = kSecretKey;
    return CKR_OK;
  });
}
