// While C_Sign waits for the service, the application's other threads keep
// being answered.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sign/sign_support.h"

namespace {

TEST(SignConcurrency, OtherCallsAnsweredWhileSignWaits) {
  SignSetup s;
  // The status query is answered after a second and a half: C_Sign is
  // waiting on the network all that time.
  SigningService service(signing(
      R"({"post": [{"json": {"id": 57}}], "status": [{"json": {"status": "ACEITO"}, "sign": true,)"
      R"( "delay": 1.5}]})"));
  ASSERT_EQ(s.sign_init(), CKR_OK);
  const std::string data = test_data(51);

  std::atomic<bool> done{false};
  CK_RV sign_rv = CKR_GENERAL_ERROR;
  std::thread signer([&] {
    sign_rv = s.sign(data);
    done = true;
  });
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (requests_of(service, "GET ").empty() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  CK_TOKEN_INFO token{};
  EXPECT_EQ(s.module->C_GetTokenInfo(1, &token), CKR_OK);
  CK_SESSION_INFO session{};
  EXPECT_EQ(s.module->C_GetSessionInfo(1, &session), CKR_OK);
  CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
  EXPECT_EQ(s.module->C_SignInit(1, &mechanism, kKeyHandle), CKR_OPERATION_ACTIVE);
  EXPECT_FALSE(done);  // all of the above answered while the signature waited

  signer.join();
  EXPECT_EQ(sign_rv, CKR_OK);
  EXPECT_TRUE(verifies(data, s.signature));
}

}  // namespace
