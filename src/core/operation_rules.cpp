#include "core/operation_rules.h"

#include <array>
#include <cstddef>
#include <limits>

#include "core/hashes.h"
#include "core/profile.h"

namespace {

// ---------------------------------------------------------------------------
// Operation state machine
// ---------------------------------------------------------------------------

struct Move {
  int32_t from;
  int32_t to;
};

enum class Kind : uint8_t { kStart, kContinue };

struct OperationRule {
  OperationCall call;
  Kind kind;
  std::size_t count;
  std::array<Move, 3> moves;
};

using C = OperationCall;
constexpr Kind kStart = Kind::kStart;
constexpr Kind kContinue = Kind::kContinue;

// A second Init while one half of a dual pair is active joins it (4 + 2 ->
// 9, in either order); a Final of one half steps back to the other half.
// Single-part calls and Finals move only once their output is written.
constexpr OperationRule kOperationRules[] = {
    {C::kEncryptInit, kStart, 3,
     {{{kOpNone, kOpEncrypt}, {kOpDigest, kOpDigestEncrypt}, {kOpSign, kOpSignEncrypt}}}},
    {C::kDecryptInit, kStart, 3,
     {{{kOpNone, kOpDecrypt}, {kOpDigest, kOpDecryptDigest}, {kOpVerify, kOpDecryptVerify}}}},
    {C::kDigestInit, kStart, 3,
     {{{kOpNone, kOpDigest}, {kOpEncrypt, kOpDigestEncrypt}, {kOpDecrypt, kOpDecryptDigest}}}},
    {C::kVerifyInit, kStart, 2, {{{kOpNone, kOpVerify}, {kOpDecrypt, kOpDecryptVerify}}}},
    {C::kVerifyRecoverInit, kStart, 1, {{{kOpNone, kOpVerifyRecover}}}},
    {C::kSignInit, kStart, 2, {{{kOpNone, kOpSign}, {kOpEncrypt, kOpSignEncrypt}}}},
    {C::kSignRecoverInit, kStart, 1, {{{kOpNone, kOpSignRecover}}}},
    {C::kFindObjectsInit, kStart, 1, {{{kOpNone, kOpFind}}}},

    {C::kEncrypt, kContinue, 1, {{{kOpEncrypt, kOpNone}}}},
    {C::kEncryptUpdate, kContinue, 1, {{{kOpEncrypt, kOpEncrypt}}}},
    {C::kEncryptFinal, kContinue, 3,
     {{{kOpEncrypt, kOpNone}, {kOpDigestEncrypt, kOpDigest}, {kOpSignEncrypt, kOpSign}}}},
    {C::kDecrypt, kContinue, 1, {{{kOpDecrypt, kOpNone}}}},
    {C::kDecryptUpdate, kContinue, 1, {{{kOpDecrypt, kOpDecrypt}}}},
    {C::kDecryptFinal, kContinue, 3,
     {{{kOpDecrypt, kOpNone}, {kOpDecryptDigest, kOpDigest}, {kOpDecryptVerify, kOpVerify}}}},
    {C::kDigest, kContinue, 1, {{{kOpDigest, kOpNone}}}},
    {C::kDigestUpdate, kContinue, 1, {{{kOpDigest, kOpDigest}}}},
    {C::kDigestKey, kContinue, 1, {{{kOpDigest, kOpDigest}}}},
    {C::kDigestFinal, kContinue, 3,
     {{{kOpDigest, kOpNone}, {kOpDigestEncrypt, kOpEncrypt}, {kOpDecryptDigest, kOpDecrypt}}}},
    {C::kVerify, kContinue, 1, {{{kOpVerify, kOpNone}}}},
    {C::kVerifyUpdate, kContinue, 1, {{{kOpVerify, kOpVerify}}}},
    {C::kVerifyFinal, kContinue, 2, {{{kOpVerify, kOpNone}, {kOpDecryptVerify, kOpDecrypt}}}},
    {C::kVerifyRecover, kContinue, 1, {{{kOpVerifyRecover, kOpNone}}}},
    {C::kSign, kContinue, 1, {{{kOpSign, kOpNone}}}},
    {C::kSignUpdate, kContinue, 1, {{{kOpSign, kOpSign}}}},
    {C::kSignFinal, kContinue, 2, {{{kOpSign, kOpNone}, {kOpSignEncrypt, kOpEncrypt}}}},
    {C::kSignRecover, kContinue, 1, {{{kOpSignRecover, kOpNone}}}},
    {C::kDigestEncryptUpdate, kContinue, 1, {{{kOpDigestEncrypt, kOpDigestEncrypt}}}},
    {C::kDecryptDigestUpdate, kContinue, 1, {{{kOpDecryptDigest, kOpDecryptDigest}}}},
    {C::kSignEncryptUpdate, kContinue, 1, {{{kOpSignEncrypt, kOpSignEncrypt}}}},
    {C::kDecryptVerifyUpdate, kContinue, 1, {{{kOpDecryptVerify, kOpDecryptVerify}}}},
    {C::kFindObjects, kContinue, 1, {{{kOpFind, kOpFind}}}},
    {C::kFindObjectsFinal, kContinue, 1, {{{kOpFind, kOpNone}}}},
};

const OperationRule* operation_rule(OperationCall call) {
  for (const OperationRule& rule : kOperationRules)
    if (rule.call == call) return &rule;
  return nullptr;
}

const Move* current_move(const OperationRule& rule) {
  for (std::size_t i = 0; i < rule.count; ++i)
    if (rule.moves[i].from == lumavault_active_operation) return &rule.moves[i];
  return nullptr;
}

// ---------------------------------------------------------------------------
// Mechanisms, parameters and key handles
// ---------------------------------------------------------------------------

enum class Param : uint8_t {
  kAbsent,      // no pointer and a length of 0
  kPresent,     // a pointer and exactly the given length
  kUnexamined,  // neither looked at
};

constexpr CK_OBJECT_HANDLE kAnyHandle = std::numeric_limits<CK_OBJECT_HANDLE>::max();

// The profiles a rule holds in.
enum Profiles : uint8_t { kStrictOnly = 1, kCompatOnly = 2, kBoth = 3 };

// What an RSA-PSS parameter's contents must say: nothing (not read), the
// hash of the mechanism with its MGF1, or any hash the token knows with
// its MGF1.
enum class PssHash : uint8_t { kUnread, kMechanisms, kAnyKnown };

struct MechanismRule {
  MechanismCall call;
  CK_MECHANISM_TYPE type;
  Param param;
  CK_ULONG param_len;
  // The key handle checked with the mechanism, as a closed range; the whole
  // range where the call takes no key.
  CK_OBJECT_HANDLE key_low;
  CK_OBJECT_HANDLE key_high;
  uint8_t profiles = kBoth;
  PssHash pss_hash = PssHash::kUnread;
};

using M = MechanismCall;
constexpr Param kAbsent = Param::kAbsent;
constexpr Param kPresent = Param::kPresent;
constexpr Param kUnexamined = Param::kUnexamined;

// For C_WrapKey the key in the table is the key being wrapped; the wrapping
// key is checked after it, with the same code.
constexpr MechanismRule kMechanismRules[] = {
    {M::kEncryptInit, CKM_RSA_PKCS, kAbsent, 0, kRsaPublicKey, kRsaPublicKey},
    {M::kEncryptInit, CKM_RSA_PKCS_OAEP, kPresent, 40, kRsaPublicKey, kRsaPublicKey},
    {M::kEncryptInit, CKM_DES3_CBC, kPresent, 8, kSecretKey, kSecretKey},
    {M::kEncryptInit, CKM_AES_CBC, kPresent, 16, kSecretKey, kSecretKey},
    {M::kDecryptInit, CKM_RSA_PKCS, kAbsent, 0, kRsaPrivateKey, kRsaPrivateKey},
    {M::kDecryptInit, CKM_RSA_PKCS_OAEP, kPresent, 40, kRsaPrivateKey, kRsaPrivateKey},
    {M::kDecryptInit, CKM_DES3_CBC, kPresent, 8, kSecretKey, kSecretKey},
    {M::kDecryptInit, CKM_AES_CBC, kPresent, 16, kSecretKey, kSecretKey},
    {M::kDigestInit, CKM_SHA_1, kAbsent, 0, 0, kAnyHandle},
    {M::kDigestInit, CKM_SHA224, kAbsent, 0, 0, kAnyHandle, kCompatOnly},
    {M::kDigestInit, CKM_SHA256, kAbsent, 0, 0, kAnyHandle, kCompatOnly},
    {M::kDigestInit, CKM_SHA384, kAbsent, 0, 0, kAnyHandle, kCompatOnly},
    {M::kDigestInit, CKM_SHA512, kAbsent, 0, 0, kAnyHandle, kCompatOnly},
    {M::kVerifyInit, CKM_RSA_PKCS, kAbsent, 0, kRsaPublicKey, kRsaPublicKey},
    {M::kVerifyInit, CKM_SHA1_RSA_PKCS, kAbsent, 0, kRsaPublicKey, kRsaPublicKey},
    {M::kVerifyRecoverInit, CKM_RSA_PKCS, kAbsent, 0, kRsaPublicKey, kRsaPublicKey},
    // Strict: any handle from the private keys' base up is taken: the
    // service knows the certificate number it carries, the module does not
    // look it up.
    {M::kSignInit, CKM_RSA_PKCS, kAbsent, 0, kPrivateKeyHandleBase, kAnyHandle, kStrictOnly},
    {M::kSignInit, CKM_RSA_PKCS_PSS, kUnexamined, 0, kPrivateKeyHandleBase, kAnyHandle,
     kStrictOnly},
    // Compatible: only private-key handles, not the public keys above them,
    // and PSS parameters that the service can honour: its MGF1 is that of
    // the hash it is told.
    {M::kSignInit, CKM_RSA_PKCS, kAbsent, 0, kPrivateKeyHandleBase, kLastPrivateKeyHandle,
     kCompatOnly},
    {M::kSignInit, CKM_RSA_PKCS_PSS, kPresent, sizeof(CK_RSA_PKCS_PSS_PARAMS),
     kPrivateKeyHandleBase, kLastPrivateKeyHandle, kCompatOnly, PssHash::kAnyKnown},
    {M::kSignInit, CKM_SHA1_RSA_PKCS, kAbsent, 0, kPrivateKeyHandleBase, kLastPrivateKeyHandle,
     kCompatOnly},
    {M::kSignInit, CKM_SHA224_RSA_PKCS, kAbsent, 0, kPrivateKeyHandleBase, kLastPrivateKeyHandle,
     kCompatOnly},
    {M::kSignInit, CKM_SHA256_RSA_PKCS, kAbsent, 0, kPrivateKeyHandleBase, kLastPrivateKeyHandle,
     kCompatOnly},
    {M::kSignInit, CKM_SHA384_RSA_PKCS, kAbsent, 0, kPrivateKeyHandleBase, kLastPrivateKeyHandle,
     kCompatOnly},
    {M::kSignInit, CKM_SHA512_RSA_PKCS, kAbsent, 0, kPrivateKeyHandleBase, kLastPrivateKeyHandle,
     kCompatOnly},
    {M::kSignInit, CKM_SHA1_RSA_PKCS_PSS, kPresent, sizeof(CK_RSA_PKCS_PSS_PARAMS),
     kPrivateKeyHandleBase, kLastPrivateKeyHandle, kCompatOnly, PssHash::kMechanisms},
    {M::kSignInit, CKM_SHA224_RSA_PKCS_PSS, kPresent, sizeof(CK_RSA_PKCS_PSS_PARAMS),
     kPrivateKeyHandleBase, kLastPrivateKeyHandle, kCompatOnly, PssHash::kMechanisms},
    {M::kSignInit, CKM_SHA256_RSA_PKCS_PSS, kPresent, sizeof(CK_RSA_PKCS_PSS_PARAMS),
     kPrivateKeyHandleBase, kLastPrivateKeyHandle, kCompatOnly, PssHash::kMechanisms},
    {M::kSignInit, CKM_SHA384_RSA_PKCS_PSS, kPresent, sizeof(CK_RSA_PKCS_PSS_PARAMS),
     kPrivateKeyHandleBase, kLastPrivateKeyHandle, kCompatOnly, PssHash::kMechanisms},
    {M::kSignInit, CKM_SHA512_RSA_PKCS_PSS, kPresent, sizeof(CK_RSA_PKCS_PSS_PARAMS),
     kPrivateKeyHandleBase, kLastPrivateKeyHandle, kCompatOnly, PssHash::kMechanisms},
    {M::kSignRecoverInit, CKM_RSA_PKCS, kAbsent, 0, kRsaPrivateKey, kRsaPrivateKey},
    {M::kGenerateKey, CKM_DES3_KEY_GEN, kAbsent, 0, 0, kAnyHandle},
    {M::kWrapKey, CKM_RSA_PKCS, kAbsent, 0, kSecretKey, kSecretKey},
    {M::kUnwrapKey, CKM_RSA_PKCS, kAbsent, 0, kRsaPrivateKey, kRsaPrivateKey},
    {M::kDeriveKey, CKM_XOR_BASE_AND_DATA, kPresent, 16, kSecretKey, kSecretKey},
};

struct BadKeyCode {
  MechanismCall call;
  CK_RV rv;
};

// Each call has always answered its own code for a wrong key, and
// applications may tell the cases apart by it. C_DigestInit and
// C_GenerateKey take no key.
constexpr BadKeyCode kBadKeyCodes[] = {
    {M::kEncryptInit, CKR_KEY_TYPE_INCONSISTENT},
    {M::kDecryptInit, CKR_KEY_TYPE_INCONSISTENT},
    {M::kVerifyInit, CKR_KEY_TYPE_INCONSISTENT},
    {M::kVerifyRecoverInit, CKR_KEY_TYPE_INCONSISTENT},
    {M::kSignInit, CKR_KEY_TYPE_INCONSISTENT},
    {M::kSignRecoverInit, CKR_KEY_TYPE_INCONSISTENT},
    {M::kWrapKey, CKR_KEY_HANDLE_INVALID},
    {M::kUnwrapKey, CKR_KEY_HANDLE_INVALID},
    {M::kDeriveKey, CKR_OBJECT_HANDLE_INVALID},
};

// The bit of each profile in a rule's mask.
constexpr uint8_t kProfileBit[kProfileCount] = {kStrictOnly, kCompatOnly};

bool holds_now(const MechanismRule& rule) {
  return (rule.profiles & kProfileBit[profile_index()]) != 0;
}

const MechanismRule* mechanism_rule(MechanismCall call, CK_MECHANISM_TYPE type) {
  for (const MechanismRule& rule : kMechanismRules)
    if (rule.call == call && rule.type == type && holds_now(rule)) return &rule;
  return nullptr;
}

CK_RV bad_key_code(MechanismCall call) {
  for (const BadKeyCode& entry : kBadKeyCodes)
    if (entry.call == call) return entry.rv;
  return CKR_KEY_HANDLE_INVALID;
}

CK_RV check_parameter(const MechanismRule& rule, const CK_MECHANISM& mechanism) {
  if (rule.param == kUnexamined) return CKR_OK;
  const bool present = mechanism.pParameter != nullptr;
  if (present != (rule.param == kPresent)) return CKR_MECHANISM_PARAM_INVALID;
  if (mechanism.ulParameterLen != rule.param_len) return CKR_MECHANISM_PARAM_INVALID;
  if (rule.pss_hash == PssHash::kUnread) return CKR_OK;
  const auto* pss = static_cast<const CK_RSA_PKCS_PSS_PARAMS*>(mechanism.pParameter);
  const HashSignRow* sign = hash_sign_row(rule.type);
  const HashRow* hash = hash_row(rule.pss_hash == PssHash::kMechanisms ? sign->hash : pss->hashAlg);
  if (hash == nullptr || pss->hashAlg != hash->hash || pss->mgf != hash->mgf)
    return CKR_MECHANISM_PARAM_INVALID;
  return CKR_OK;
}

// The calls that would perform, continue, finish or replace a signature.
bool touches_signature(OperationCall call) {
  return call == OperationCall::kSignInit || call == OperationCall::kSign ||
         call == OperationCall::kSignUpdate || call == OperationCall::kSignFinal;
}

}  // namespace

// A signature another thread is performing is still in progress: a second
// C_Sign on it would ask the user to approve it twice, and a C_SignFinal or
// a new C_SignInit would have its end land on some other operation.
CK_RV require_step(OperationCall call) {
  if (lumavault_sign_running && touches_signature(call)) return CKR_OPERATION_ACTIVE;
  const OperationRule* rule = operation_rule(call);
  if (rule != nullptr && current_move(*rule) != nullptr) return CKR_OK;
  const bool starts = rule != nullptr && rule->kind == kStart;
  return starts ? CKR_OPERATION_ACTIVE : CKR_OPERATION_NOT_INITIALIZED;
}

void take_step(OperationCall call) {
  const OperationRule* rule = operation_rule(call);
  if (rule == nullptr) return;
  if (const Move* move = current_move(*rule)) lumavault_active_operation = move->to;
}

CK_RV check_mechanism(MechanismCall call, const CK_MECHANISM& mechanism, CK_OBJECT_HANDLE key) {
  const MechanismRule* rule = mechanism_rule(call, mechanism.mechanism);
  if (rule == nullptr) return CKR_MECHANISM_INVALID;
  if (CK_RV rv = check_parameter(*rule, mechanism); rv != CKR_OK) return rv;
  if (key < rule->key_low || key > rule->key_high) return bad_key_code(call);
  return CKR_OK;
}
