/*
 * Drives and reads the module's operation state from outside, through the function table. perform
 * makes any one Call with fixed valid arguments, enter chains Init calls through perform to reach
 * a numbered operation, and observe tells which operation is active by probing. enter checks its
 * result with observe, so both must agree on the numbering 2..12. All three use session 1 unless
 * perform is given another handle.
 */
#include "operations.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Zero bytes used as the CBC parameter: AES is given all 16, DES3 only the first 8.
CK_BYTE kIv[16] = {};
// The signature passed to C_Verify and C_VerifyFinal, ten bytes long.
CK_BYTE kSignature[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
CK_BYTE kData[3] = {0x41, 0x42, 0x43};

CK_MECHANISM mechanism(CK_MECHANISM_TYPE type, CK_VOID_PTR param = nullptr, CK_ULONG len = 0) {
  return CK_MECHANISM{type, param, len};
}

}  // namespace

// Casts each value from 0 up to DecryptVerifyUpdate, so it relies on the enum being numbered from
// 0 with no gaps and DecryptVerifyUpdate last; a Call added after it would be left out.
const std::vector<Call>& all_calls() {
  static const std::vector<Call> kCalls = [] {
    std::vector<Call> calls;
    for (int c = 0; c <= static_cast<int>(Call::DecryptVerifyUpdate); ++c)
      calls.push_back(static_cast<Call>(c));
    return calls;
  }();
  return kCalls;
}

const char* name(Call call) {
  // Indexed by the enum's underlying value, so the 28 names must stay in enum order.
  static const char* const kNames[] = {
      "C_EncryptInit", "C_DecryptInit", "C_DigestInit", "C_VerifyInit",
      "C_VerifyRecoverInit", "C_SignInit", "C_SignRecoverInit", "C_Encrypt",
      "C_EncryptUpdate", "C_EncryptFinal", "C_Decrypt", "C_DecryptUpdate", "C_DecryptFinal",
      "C_Digest", "C_DigestUpdate", "C_DigestKey", "C_DigestFinal", "C_Verify",
      "C_VerifyUpdate", "C_VerifyFinal", "C_VerifyRecover", "C_SignUpdate", "C_SignFinal",
      "C_SignRecover", "C_DigestEncryptUpdate", "C_DecryptDigestUpdate",
      "C_SignEncryptUpdate", "C_DecryptVerifyUpdate"};
  return kNames[static_cast<int>(call)];
}

// Relies on the seven Init values coming first in the enum.
bool is_init(Call call) { return call <= Call::SignRecoverInit; }

// Keys differ per call: 2 for encrypt, decrypt and digest-key, 3 for verify and verify-recover,
// kSignKey for signing, 4 for sign-recover. The 64-byte output with len set to its full size
// leaves room for any output these calls return.
CK_RV perform(Module& m, Call call, CK_SESSION_HANDLE s) {
  CK_MECHANISM aes = mechanism(CKM_AES_CBC, kIv, 16);
  CK_MECHANISM des3 = mechanism(CKM_DES3_CBC, kIv, 8);
  CK_MECHANISM sha1 = mechanism(CKM_SHA_1);
  CK_MECHANISM rsa = mechanism(CKM_RSA_PKCS);
  CK_BYTE out[64];
  CK_ULONG len = sizeof out;
  switch (call) {
    case Call::EncryptInit: return m->C_EncryptInit(s, &aes, 2);
    case Call::DecryptInit: return m->C_DecryptInit(s, &des3, 2);
    case Call::DigestInit: return m->C_DigestInit(s, &sha1);
    case Call::VerifyInit: return m->C_VerifyInit(s, &rsa, 3);
    case Call::VerifyRecoverInit: return m->C_VerifyRecoverInit(s, &rsa, 3);
    case Call::SignInit: return m->C_SignInit(s, &rsa, kSignKey);
    case Call::SignRecoverInit: return m->C_SignRecoverInit(s, &rsa, 4);
    case Call::Encrypt: return m->C_Encrypt(s, kData, 3, out, &len);
    case Call::EncryptUpdate: return m->C_EncryptUpdate(s, kData, 3, out, &len);
    case Call::EncryptFinal: return m->C_EncryptFinal(s, out, &len);
    case Call::Decrypt: return m->C_Decrypt(s, kData, 3, out, &len);
    case Call::DecryptUpdate: return m->C_DecryptUpdate(s, kData, 3, out, &len);
    case Call::DecryptFinal: return m->C_DecryptFinal(s, out, &len);
    case Call::Digest: return m->C_Digest(s, kData, 3, out, &len);
    case Call::DigestUpdate: return m->C_DigestUpdate(s, kData, 3);
    case Call::DigestKey: return m->C_DigestKey(s, 2);
    case Call::DigestFinal: return m->C_DigestFinal(s, out, &len);
    case Call::Verify: return m->C_Verify(s, kData, 3, kSignature, 10);
    case Call::VerifyUpdate: return m->C_VerifyUpdate(s, kData, 3);
    case Call::VerifyFinal: return m->C_VerifyFinal(s, kSignature, 10);
    case Call::VerifyRecover: return m->C_VerifyRecover(s, kData, 3, out, &len);
    case Call::SignUpdate: return m->C_SignUpdate(s, kData, 3);
    case Call::SignFinal: return m->C_SignFinal(s, out, &len);
    case Call::SignRecover: return m->C_SignRecover(s, kData, 3, out, &len);
    case Call::DigestEncryptUpdate: return m->C_DigestEncryptUpdate(s, kData, 3, out, &len);
    case Call::DecryptDigestUpdate: return m->C_DecryptDigestUpdate(s, kData, 3, out, &len);
    case Call::SignEncryptUpdate: return m->C_SignEncryptUpdate(s, kData, 3, out, &len);
    case Call::DecryptVerifyUpdate: return m->C_DecryptVerifyUpdate(s, kData, 3, out, &len);
  }
  // Reached only for a value outside the enum, since every case returns.
  return CKR_GENERAL_ERROR;
}

void enter(Module& m, int operation) {
  // Dual operations are reached by two Inits in this order, e.g. 9 is C_DigestInit followed by
  // C_EncryptInit. at() throws for any operation missing here, including 1.
  static const std::map<int, std::vector<Call>> kPaths = {
      {0, {}},
      {2, {Call::EncryptInit}},
      {3, {Call::DecryptInit}},
      {4, {Call::DigestInit}},
      {5, {Call::SignInit}},
      {6, {Call::SignRecoverInit}},
      {7, {Call::VerifyInit}},
      {8, {Call::VerifyRecoverInit}},
      {9, {Call::DigestInit, Call::EncryptInit}},
      {10, {Call::DecryptInit, Call::DigestInit}},
      {11, {Call::EncryptInit, Call::SignInit}},
      {12, {Call::DecryptInit, Call::VerifyInit}},
  };
  for (Call call : kPaths.at(operation)) {
    SCOPED_TRACE(name(call));
    // ASSERT_EQ inside a void helper returns from enter only; the calling test goes on with the
    // module in whatever state it was left in.
    ASSERT_EQ(perform(m, call), CKR_OK);
  }
  // Confirms the Init path really reached the requested operation, and that no other one is
  // active.
  ASSERT_EQ(observe(m), operation);
}

int observe(Module& m) {
  CK_BYTE d[1] = {0};
  // All eleven probes run before any is checked. Entry i stands for operation i + 2, e.g.
  // C_Encrypt for 2, C_SignUpdate with a NULL part for 5, C_DecryptVerifyUpdate for 12.
  const CK_RV probes[] = {
      m->C_Encrypt(1, d, 1, nullptr, nullptr),
      m->C_Decrypt(1, d, 1, nullptr, nullptr),
      m->C_Digest(1, d, 1, nullptr, nullptr),
      m->C_SignUpdate(1, nullptr, 0),
      m->C_SignRecover(1, d, 1, nullptr, nullptr),
      m->C_Verify(1, d, 1, nullptr, 0),
      m->C_VerifyRecover(1, d, 1, nullptr, nullptr),
      m->C_DigestEncryptUpdate(1, d, 1, nullptr, nullptr),
      m->C_DecryptDigestUpdate(1, d, 1, nullptr, nullptr),
      m->C_SignEncryptUpdate(1, d, 1, nullptr, nullptr),
      m->C_DecryptVerifyUpdate(1, d, 1, nullptr, nullptr),
  };
  int active = 0;
  for (int i = 0; i < 11; ++i) {
    const int value = i + 2;
    // CKR_OPERATION_NOT_INITIALIZED means this operation is not active; any other answer counts as
    // active and must be exactly CKR_ARGUMENTS_BAD.
    if (probes[i] == CKR_OPERATION_NOT_INITIALIZED) continue;
    EXPECT_EQ(probes[i], CKR_ARGUMENTS_BAD) << "probe for operation " << value;
    // Fails when a second probe also answers, since active already holds an earlier value; the
    // later value is then returned.
    EXPECT_EQ(active, 0) << "operations " << active << " and " << value << " both active";
    active = value;
  }
  return active;
}
