// While C_Sign waits for the service, the application's other threads keep
// being answered.
#include <gtest/gtest.h>

#include "sign/sign_support.h"

namespace {

TEST(SignConcurrency, OtherCallsAnsweredWhileSignWaits) {
  SignSetup s;
  SigningService service(slow_acceptance());
  ASSERT_EQ(s.sign_init(), CKR_OK);
  const std::string data = test_data(51);
  SignatureInBackground signer(s, service, data);

  CK_TOKEN_INFO token{};
  EXPECT_EQ(s.module->C_GetTokenInfo(1, &token), CKR_OK);
  CK_SESSION_INFO session{};
  EXPECT_EQ(s.module->C_GetSessionInfo(1, &session), CKR_OK);
  CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
  EXPECT_EQ(s.module->C_SignInit(1, &mechanism, kKeyHandle), CKR_OPERATION_ACTIVE);
  EXPECT_FALSE(signer.done());  // all of the above answered while the signature waited

  EXPECT_EQ(signer.finish(), CKR_OK);
  EXPECT_TRUE(verifies(data, s.signature));
}

}  // namespace
