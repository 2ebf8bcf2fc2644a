// The operation state machine and the mechanism vocabulary of every call
// that starts, continues or finishes an operation, or takes a mechanism.
// The tables behind these functions (operation_rules.cpp) are the one place
// where the rules are written down.
#pragma once

#include <cstdint>

#include "core/module_state.h"

// The fixed key and object handles the validation-only operations accept.
// They are not the handles of the certificate objects.
constexpr CK_OBJECT_HANDLE kFixedObject = 1;
constexpr CK_OBJECT_HANDLE kSecretKey = 2;
constexpr CK_OBJECT_HANDLE kRsaPublicKey = 3;
constexpr CK_OBJECT_HANDLE kRsaPrivateKey = 4;
constexpr CK_OBJECT_HANDLE kLastFixedObject = 4;

// Private-key objects are 0x80000000 plus the certificate number.
constexpr CK_OBJECT_HANDLE kPrivateKeyHandleBase = 0x80000000UL;
// The highest: certificate numbers end at 0x7FFFFFFF. The compatible
// profile's public-key objects lie above it.
constexpr CK_OBJECT_HANDLE kLastPrivateKeyHandle = 0xFFFFFFFFUL;

// Every call that looks at lumavault_active_operation.
enum class OperationCall : uint8_t {
  kEncryptInit,
  kDecryptInit,
  kDigestInit,
  kVerifyInit,
  kVerifyRecoverInit,
  kSignInit,
  kSignRecoverInit,
  kFindObjectsInit,
  kEncrypt,
  kEncryptUpdate,
  kEncryptFinal,
  kDecrypt,
  kDecryptUpdate,
  kDecryptFinal,
  kDigest,
  kDigestUpdate,
  kDigestKey,
  kDigestFinal,
  kVerify,
  kVerifyUpdate,
  kVerifyFinal,
  kVerifyRecover,
  kSign,
  kSignUpdate,
  kSignFinal,
  kSignRecover,
  kDigestEncryptUpdate,
  kDecryptDigestUpdate,
  kSignEncryptUpdate,
  kDecryptVerifyUpdate,
  kFindObjects,
  kFindObjectsFinal,
};

// CKR_OK when the call may run from the current operation; otherwise
// CKR_OPERATION_ACTIVE for an Init and CKR_OPERATION_NOT_INITIALIZED for a
// continuation. While another thread's C_Sign is with the service, every
// call of the sign family answers CKR_OPERATION_ACTIVE.
CK_RV require_step(OperationCall call);

// Moves the operation as the call does once it has succeeded (for
// single-part calls and Finals: once their output is written).
void take_step(OperationCall call);

// Every call that takes a mechanism.
enum class MechanismCall : uint8_t {
  kEncryptInit,
  kDecryptInit,
  kDigestInit,
  kVerifyInit,
  kVerifyRecoverInit,
  kSignInit,
  kSignRecoverInit,
  kGenerateKey,
  kWrapKey,
  kUnwrapKey,
  kDeriveKey,
};

// Checks the mechanism type (CKR_MECHANISM_INVALID), the presence and length
// of its parameter (CKR_MECHANISM_PARAM_INVALID) and the key handle that
// goes with it (the call's own code for a wrong key), in that order.
CK_RV check_mechanism(MechanismCall call, const CK_MECHANISM& mechanism,
                      CK_OBJECT_HANDLE key = 0);
