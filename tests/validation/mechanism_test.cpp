// Mechanism type, parameter presence and length, and key handle, as a table
// over every call that takes a mechanism. The first failing check answers;
// a failure leaves the operation as it was.
#include <gtest/gtest.h>

#include <string>

#include "operations.h"

namespace {

// Each enumerator is one way of calling the code under test. WrapKey and WrapKeyWrapping both call
// C_WrapKey: the first varies hKey, the second varies hWrappingKey.
enum class Fn {
  EncryptInit, DecryptInit, DigestInit, VerifyInit, VerifyRecoverInit, SignInit,
  SignRecoverInit, GenerateKey, WrapKey, WrapKeyWrapping, UnwrapKey, DeriveKey,
};

// kNames is indexed by the enumerator's value, so its order must follow Fn exactly; a new
// enumerator needs its name at the same position.
const char* fn_name(Fn fn) {
  static const char* const kNames[] = {
      "C_EncryptInit", "C_DecryptInit", "C_DigestInit", "C_VerifyInit", "C_VerifyRecoverInit",
      "C_SignInit", "C_SignRecoverInit", "C_GenerateKey", "C_WrapKey(hKey)",
      "C_WrapKey(hWrappingKey)", "C_UnwrapKey", "C_DeriveKey"};
  return kNames[static_cast<int>(fn)];
}

// Operation an Init reaches from none; 0 for the key calls.
int target(Fn fn) {
  // The value is what observe(m) must report after a call returns CKR_OK. Every Fn not listed here
  // falls to default and gets 0.
  switch (fn) {
    case Fn::EncryptInit: return 2;
    case Fn::DecryptInit: return 3;
    case Fn::DigestInit: return 4;
    case Fn::VerifyInit: return 7;
    case Fn::VerifyRecoverInit: return 8;
    case Fn::SignInit: return 5;
    case Fn::SignRecoverInit: return 6;
    default: return 0;
  }
}

// With P, run passes a zeroed 64-byte buffer, and with N a null pointer. len is passed unchanged
// either way, so a row with N and a nonzero length tests a length that has no pointer.
constexpr bool P = true;   // a parameter pointer is given
constexpr bool N = false;  // none
// This all-ones value is not passed as a mechanism type: run turns it into a null pMechanism.
constexpr CK_MECHANISM_TYPE kNullMechanism = ~0UL;  // pMechanism itself NULL

// One table row: the call, the mechanism type, whether a parameter pointer is given,
// ulParameterLen, the key handle passed to the call, and the expected return code.
struct Case {
  Fn fn;
  CK_MECHANISM_TYPE type;
  bool param;
  CK_ULONG len;
  CK_OBJECT_HANDLE key;
  CK_RV rv;
};

// Short names keep each row of kCases on one line.
const CK_RV OK = CKR_OK, BAD = CKR_ARGUMENTS_BAD, MECH = CKR_MECHANISM_INVALID,
            PARAM = CKR_MECHANISM_PARAM_INVALID, TYPE = CKR_KEY_TYPE_INCONSISTENT,
            KEY = CKR_KEY_HANDLE_INVALID, OBJ = CKR_OBJECT_HANDLE_INVALID;

// Rows that pair a bad mechanism, parameter or key with other bad fields show which check answers
// first. The order is the mechanism pointer, then the type, then the parameter, then the key.
const Case kCases[] = {
    // Encryption: RSA takes the public key 3, the symmetric ciphers the
    // secret key 2 with an IV of their block size.
    {Fn::EncryptInit, kNullMechanism, N, 0, 3, BAD},
    {Fn::EncryptInit, CKM_RSA_PKCS, N, 0, 3, OK},
    {Fn::EncryptInit, CKM_RSA_PKCS, P, 0, 3, PARAM},
    {Fn::EncryptInit, CKM_RSA_PKCS, N, 8, 3, PARAM},
    {Fn::EncryptInit, CKM_RSA_PKCS, N, 0, 2, TYPE},
    {Fn::EncryptInit, CKM_RSA_PKCS_OAEP, P, 40, 3, OK},
    {Fn::EncryptInit, CKM_RSA_PKCS_OAEP, N, 40, 3, PARAM},
    {Fn::EncryptInit, CKM_RSA_PKCS_OAEP, P, 24, 3, PARAM},
    {Fn::EncryptInit, CKM_RSA_PKCS_OAEP, P, 40, 4, TYPE},
    {Fn::EncryptInit, CKM_DES3_CBC, P, 8, 2, OK},
    {Fn::EncryptInit, CKM_DES3_CBC, N, 8, 2, PARAM},
    {Fn::EncryptInit, CKM_DES3_CBC, P, 16, 2, PARAM},
    {Fn::EncryptInit, CKM_DES3_CBC, P, 8, 3, TYPE},
    {Fn::EncryptInit, CKM_AES_CBC, P, 16, 2, OK},
    {Fn::EncryptInit, CKM_AES_CBC, P, 16, 3, TYPE},
    {Fn::EncryptInit, CKM_AES_CBC, P, 8, 2, PARAM},
    {Fn::EncryptInit, CKM_AES_ECB, N, 0, 2, MECH},
    {Fn::EncryptInit, CKM_RSA_PKCS_KEY_PAIR_GEN, P, 99, 99, MECH},  // type comes first
    {Fn::EncryptInit, CKM_RSA_PKCS_OAEP, N, 0, 99, PARAM},          // then the parameter
    // Decryption: the same, with the private key 4 for RSA.
    {Fn::DecryptInit, kNullMechanism, N, 0, 4, BAD},
    {Fn::DecryptInit, CKM_RSA_PKCS, N, 0, 4, OK},
    {Fn::DecryptInit, CKM_RSA_PKCS, N, 0, 3, TYPE},
    {Fn::DecryptInit, CKM_RSA_PKCS_OAEP, P, 40, 4, OK},
    {Fn::DecryptInit, CKM_RSA_PKCS_OAEP, P, 40, 3, TYPE},
    {Fn::DecryptInit, CKM_DES3_CBC, P, 8, 2, OK},
    {Fn::DecryptInit, CKM_AES_CBC, P, 16, 2, OK},
    {Fn::DecryptInit, CKM_AES_CBC, P, 16, 4, TYPE},
    {Fn::DecryptInit, CKM_SHA_1, N, 0, 2, MECH},
    // Digesting: SHA-1 only, without a parameter; no key.
    {Fn::DigestInit, kNullMechanism, N, 0, 0, BAD},
    {Fn::DigestInit, CKM_SHA_1, N, 0, 0, OK},
    {Fn::DigestInit, CKM_SHA256, N, 0, 0, MECH},
    {Fn::DigestInit, CKM_SHA_1, P, 0, 0, PARAM},
    {Fn::DigestInit, CKM_SHA_1, N, 20, 0, PARAM},
    // Verification: public key 3.
    {Fn::VerifyInit, kNullMechanism, N, 0, 3, BAD},
    {Fn::VerifyInit, CKM_RSA_PKCS, N, 0, 3, OK},
    {Fn::VerifyInit, CKM_SHA1_RSA_PKCS, N, 0, 3, OK},
    {Fn::VerifyInit, CKM_RSA_PKCS, N, 0, 4, TYPE},
    {Fn::VerifyInit, CKM_RSA_PKCS_PSS, N, 0, 3, MECH},
    {Fn::VerifyInit, CKM_SHA1_RSA_PKCS, P, 0, 3, PARAM},
    {Fn::VerifyInit, CKM_RSA_PKCS, N, 1, 3, PARAM},
    {Fn::VerifyRecoverInit, kNullMechanism, N, 0, 3, BAD},
    {Fn::VerifyRecoverInit, CKM_RSA_PKCS, N, 0, 3, OK},
    {Fn::VerifyRecoverInit, CKM_SHA1_RSA_PKCS, N, 0, 3, MECH},
    {Fn::VerifyRecoverInit, CKM_RSA_PKCS, N, 0, 4, TYPE},
    {Fn::VerifyRecoverInit, CKM_RSA_PKCS, P, 0, 3, PARAM},
    // Signing: any private-key handle; PSS parameters are not examined.
    {Fn::SignInit, kNullMechanism, N, 0, kSignKey, BAD},
    {Fn::SignInit, CKM_RSA_PKCS, N, 0, 0x80000005UL, OK},
    {Fn::SignInit, CKM_RSA_PKCS, N, 0, 0x80000000UL, OK},
    {Fn::SignInit, CKM_RSA_PKCS, N, 0, ~0UL, OK},
    {Fn::SignInit, CKM_RSA_PKCS, N, 0, 0x7FFFFFFFUL, TYPE},
    {Fn::SignInit, CKM_RSA_PKCS, N, 0, 4, TYPE},
    {Fn::SignInit, CKM_RSA_PKCS, N, 8, kSignKey, PARAM},
    {Fn::SignInit, CKM_RSA_PKCS, P, 0, kSignKey, PARAM},
    {Fn::SignInit, CKM_RSA_PKCS, P, 0, 3, PARAM},
    {Fn::SignInit, CKM_RSA_PKCS_PSS, P, 24, kSignKey, OK},
    {Fn::SignInit, CKM_RSA_PKCS_PSS, P, 0, kSignKey, OK},
    {Fn::SignInit, CKM_RSA_PKCS_PSS, N, 99, kSignKey, OK},
    {Fn::SignInit, CKM_RSA_PKCS_PSS, P, 24, 0x7FFFFFFFUL, TYPE},
    {Fn::SignInit, CKM_SHA256_RSA_PKCS, N, 0, kSignKey, MECH},
    {Fn::SignInit, CKM_SHA1_RSA_PKCS, N, 0, kSignKey, MECH},
    // Signing with recovery: the fixed private key 4.
    {Fn::SignRecoverInit, kNullMechanism, N, 0, 4, BAD},
    {Fn::SignRecoverInit, CKM_RSA_PKCS, N, 0, 4, OK},
    {Fn::SignRecoverInit, CKM_RSA_PKCS, N, 0, kSignKey, TYPE},
    {Fn::SignRecoverInit, CKM_RSA_PKCS, P, 0, 4, PARAM},
    {Fn::SignRecoverInit, CKM_RSA_PKCS, N, 4, 4, PARAM},
    {Fn::SignRecoverInit, CKM_RSA_PKCS_PSS, N, 0, 4, MECH},
    // Key management, with their own codes for a wrong key.
    {Fn::GenerateKey, kNullMechanism, N, 0, 0, BAD},
    {Fn::GenerateKey, CKM_DES3_KEY_GEN, N, 0, 0, OK},
    {Fn::GenerateKey, CKM_AES_KEY_GEN, N, 0, 0, MECH},
    {Fn::GenerateKey, CKM_DES3_KEY_GEN, P, 0, 0, PARAM},
    {Fn::GenerateKey, CKM_DES3_KEY_GEN, N, 8, 0, PARAM},
    {Fn::WrapKey, kNullMechanism, N, 0, 2, BAD},
    {Fn::WrapKey, CKM_RSA_PKCS, N, 0, 2, OK},
    {Fn::WrapKey, CKM_RSA_PKCS, N, 0, 3, KEY},
    {Fn::WrapKey, CKM_RSA_PKCS_OAEP, P, 40, 2, MECH},
    {Fn::WrapKey, CKM_RSA_PKCS, P, 0, 2, PARAM},
    {Fn::WrapKeyWrapping, CKM_RSA_PKCS, N, 0, 3, OK},
    {Fn::WrapKeyWrapping, CKM_RSA_PKCS, N, 0, 4, KEY},
    {Fn::UnwrapKey, kNullMechanism, N, 0, 4, BAD},
    {Fn::UnwrapKey, CKM_RSA_PKCS, N, 0, 4, OK},
    {Fn::UnwrapKey, CKM_RSA_PKCS, N, 0, 3, KEY},
    {Fn::UnwrapKey, CKM_RSA_PKCS, N, 2, 4, PARAM},
    {Fn::UnwrapKey, CKM_DES3_CBC, P, 8, 4, MECH},
    {Fn::DeriveKey, kNullMechanism, N, 0, 2, BAD},
    {Fn::DeriveKey, CKM_XOR_BASE_AND_DATA, P, 16, 2, OK},
    {Fn::DeriveKey, CKM_XOR_BASE_AND_DATA, P, 16, 3, OBJ},
    {Fn::DeriveKey, CKM_XOR_BASE_AND_DATA, P, 8, 2, PARAM},
    {Fn::DeriveKey, CKM_XOR_BASE_AND_DATA, N, 16, 2, PARAM},
    {Fn::DeriveKey, CKM_SHA_1, P, 16, 2, MECH},
};

// Builds the mechanism and every argument on the stack for each row, so no state carries from one
// row to the next through run.
CK_RV run(Module& m, const Case& c) {
  CK_BYTE param[64] = {};
  CK_MECHANISM mech{c.type, c.param ? param : nullptr, c.len};
  // The sentinel type replaces the whole mechanism with null, whatever the other fields hold.
  CK_MECHANISM* pm = c.type == kNullMechanism ? nullptr : &mech;
  CK_BYTE value = 1;
  // A one-byte CKA_LABEL template serves both C_GenerateKey and C_UnwrapKey, so only the mechanism
  // and the key differ between rows.
  CK_ATTRIBUTE attr{CKA_LABEL, &value, 1};
  // wrapped_len starts at the full 16 bytes for C_WrapKey; C_UnwrapKey reads the same zeroed 16
  // bytes as its input.
  CK_BYTE wrapped[16] = {};
  CK_ULONG wrapped_len = sizeof wrapped;
  CK_OBJECT_HANDLE out = 0;
  switch (c.fn) {
    case Fn::EncryptInit: return m->C_EncryptInit(1, pm, c.key);
    case Fn::DecryptInit: return m->C_DecryptInit(1, pm, c.key);
    case Fn::DigestInit: return m->C_DigestInit(1, pm);
    case Fn::VerifyInit: return m->C_VerifyInit(1, pm, c.key);
    case Fn::VerifyRecoverInit: return m->C_VerifyRecoverInit(1, pm, c.key);
    case Fn::SignInit: return m->C_SignInit(1, pm, c.key);
    case Fn::SignRecoverInit: return m->C_SignRecoverInit(1, pm, c.key);
    case Fn::GenerateKey: return m->C_GenerateKey(1, pm, &attr, 1, &out);
    // Here the wrapping key is fixed at 3 and the row's key is the key being wrapped. The next
    // case fixes the wrapped key at 2 and varies the wrapping key.
    case Fn::WrapKey: return m->C_WrapKey(1, pm, 3, c.key, wrapped, &wrapped_len);
    case Fn::WrapKeyWrapping: return m->C_WrapKey(1, pm, c.key, 2, wrapped, &wrapped_len);
    case Fn::UnwrapKey: return m->C_UnwrapKey(1, pm, c.key, wrapped, 16, &attr, 1, &out);
    case Fn::DeriveKey: return m->C_DeriveKey(1, pm, c.key, nullptr, 0, &out);
  }
  // Reached only when c.fn holds a value outside Fn, because the switch returns for every
  // enumerator.
  return CKR_GENERAL_ERROR;
}

TEST(Mechanisms, Table) {
  Module m;
  m.initialize();
  m.open_session();
  for (const Case& c : kCases) {
    // The trace names the row in full, because kCases has many rows with the same call.
    SCOPED_TRACE(std::string(fn_name(c.fn)) + " mechanism " + std::to_string(c.type) +
                 (c.param ? " with" : " without") + " parameter, length " +
                 std::to_string(c.len) + ", key " + std::to_string(c.key));
    EXPECT_EQ(run(m, c), c.rv);
    // A failed call must leave no operation (0). A successful call must leave target(c.fn): the
    // Init's operation, or 0 for the key calls.
    EXPECT_EQ(observe(m), c.rv == CKR_OK ? target(c.fn) : 0);
    // ASSERT ends the test if closing fails, so later rows never run on a session in an unknown
    // state.
    ASSERT_EQ(m->C_CloseSession(1), CKR_OK);
  }
}

}  // namespace
