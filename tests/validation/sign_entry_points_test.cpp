// The sign entry points without the service: C_SignInit's log line for an
// unknown mechanism, RSA-PSS with and without parameters, the checks
// C_SignUpdate and C_SignFinal make before anything is sent, the
// validation-only signature joined to an encryption, and C_SignRecover.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "operations.h"
#include "support/temp_home.h"

namespace {

class SignEntryPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    m.initialize();
    m.open_session();
  }
  TempHome home;
  Module m;
};

TEST_F(SignEntryPoints, UnknownMechanismIsLoggedInHex) {
  struct Row {
    CK_MECHANISM_TYPE type;
    const char* shown;
  };
  // The low 32 bits, with 0x before all but zero.
  const Row rows[] = {{CKM_SHA256_RSA_PKCS, "0x40"},
                      {0, "0"},
                      {0x80001234UL, "0x80001234"},
                      {0x100000041UL, "0x41"}};
  std::string expected;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.shown);
    CK_MECHANISM mech{r.type, nullptr, 0};
    EXPECT_EQ(m->C_SignInit(1, &mech, kSignKey), CKR_MECHANISM_INVALID);
    expected += "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\[2\\.1\\.5\\] Mecanismo invalido: " +
                std::string(r.shown) + "\n";
  }
  EXPECT_TRUE(std::regex_match(home.log(), std::regex(expected))) << home.log();
  EXPECT_EQ(observe(m), 0);
}

// Nothing else C_SignInit refuses is logged, nor anything the other four do.
TEST_F(SignEntryPoints, OtherOutcomesWriteNoLog) {
  CK_MECHANISM rsa{CKM_RSA_PKCS, nullptr, 0};
  CK_BYTE data[2] = {1, 2}, out[16];
  CK_ULONG len = sizeof out;
  EXPECT_EQ(m->C_SignInit(1, &rsa, 3), CKR_KEY_TYPE_INCONSISTENT);
  EXPECT_EQ(m->C_SignInit(1, nullptr, kSignKey), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(m->C_SignUpdate(1, data, 2), CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_EQ(m->C_SignFinal(1, out, &len), CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_EQ(m->C_SignRecover(1, data, 2, out, &len), CKR_OPERATION_NOT_INITIALIZED);
  CK_MECHANISM pss{CKM_RSA_PKCS_PSS, nullptr, 0};
  EXPECT_EQ(m->C_SignRecoverInit(1, &pss, 4), CKR_MECHANISM_INVALID);
  ASSERT_EQ(m->C_SignInit(1, &rsa, kSignKey), CKR_OK);
  EXPECT_EQ(m->C_SignFinal(1, out, &len), CKR_DATA_LEN_RANGE);  // nothing to sign yet
  EXPECT_EQ(m->C_SignUpdate(1, data, 2), CKR_OK);
  // Short of the signature's 256 bytes: refused before anything is sent.
  EXPECT_EQ(m->C_SignFinal(1, out, &len), CKR_BUFFER_TOO_SMALL);
  ASSERT_EQ(m->C_CloseSession(1), CKR_OK);
  ASSERT_EQ(m->C_SignRecoverInit(1, &rsa, 4), CKR_OK);
  EXPECT_EQ(m->C_SignRecover(1, data, 2, out, &len), CKR_OK);
  EXPECT_EQ(home.log(), "");
}

TEST_F(SignEntryPoints, PssWithAndWithoutParameters) {
  CK_RSA_PKCS_PSS_PARAMS params{CKM_SHA256, 2 /* CKG_MGF1_SHA256 */, 32};
  CK_MECHANISM with{CKM_RSA_PKCS_PSS, &params, sizeof params};
  CK_MECHANISM without{CKM_RSA_PKCS_PSS, nullptr, 0};
  ASSERT_EQ(m->C_SignInit(1, &with, 0x80000007UL), CKR_OK);
  EXPECT_EQ(observe(m), 5);
  EXPECT_EQ(m->C_SignInit(1, &with, kSignKey), CKR_OPERATION_ACTIVE);
  ASSERT_EQ(m->C_CloseSession(1), CKR_OK);
  ASSERT_EQ(m->C_SignInit(1, &without, kSignKey), CKR_OK);
  EXPECT_EQ(observe(m), 5);
  // Joined to an encryption, PSS is accepted the same way.
  ASSERT_EQ(m->C_CloseSession(1), CKR_OK);
  enter(m, 2);
  ASSERT_EQ(m->C_SignInit(1, &with, kSignKey), CKR_OK);
  EXPECT_EQ(observe(m), 11);
}

TEST_F(SignEntryPoints, SignUpdateChecksItsPart) {
  CK_BYTE part[1] = {0};
  enter(m, 5);
  EXPECT_EQ(m->C_SignUpdate(1, nullptr, 1), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(m->C_SignUpdate(1, part, 0), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(m->C_SignUpdate(2, part, 1), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(m->C_SignUpdate(1, part, 1), CKR_OK);
  EXPECT_EQ(observe(m), 5);
  // Only plain signing is served, not the dual signing and encryption.
  ASSERT_EQ(m->C_CloseSession(1), CKR_OK);
  enter(m, 11);
  EXPECT_EQ(m->C_SignUpdate(1, part, 1), CKR_OPERATION_NOT_INITIALIZED);
}

// A signature begun during an encryption ends with the ten fixed bytes and
// leaves the encryption running.
TEST_F(SignEntryPoints, SignFinalOfDualSignEncrypt) {
  enter(m, 11);
  CK_BYTE sig[10];
  CK_ULONG len = sizeof sig;
  ASSERT_EQ(m->C_SignFinal(1, sig, &len), CKR_OK);
  EXPECT_EQ(len, 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(sig[i], i);
  EXPECT_EQ(observe(m), 2);
  EXPECT_EQ(m->C_SignFinal(1, sig, &len), CKR_OPERATION_NOT_INITIALIZED);
}

TEST_F(SignEntryPoints, SignRecoverChecks) {
  CK_BYTE in[3] = {0x00, 0xAB, 0xFF}, out[3];
  CK_ULONG len = 3;
  enter(m, 6);
  EXPECT_EQ(m->C_SignRecover(1, in, 3, out, nullptr), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(m->C_SignRecover(1, in, 0, out, &len), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(m->C_SignRecover(1, nullptr, 3, out, &len), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(m->C_SignRecoverInit(1, nullptr, 4), CKR_OPERATION_ACTIVE);
  ASSERT_EQ(m->C_SignRecover(1, in, 3, out, &len), CKR_OK);
  EXPECT_EQ(out[0], 0xAB);
  EXPECT_EQ(out[1], 0x00);
  EXPECT_EQ(out[2], 0x54);
  EXPECT_EQ(observe(m), 0);
}

}  // namespace
