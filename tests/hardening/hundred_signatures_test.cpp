// A hundred signatures in one process, of both mechanisms, some kept
// waiting by the user and some refused: what the memory check (valgrind)
// runs over the whole road of a signature, the service exchanges included.
#include <gtest/gtest.h>

#include <string>

#include "sign/sign_support.h"

namespace {

constexpr int kSignatures = 100;

struct Plan {
  bool pss;
  int waits;     // "AGUARDANDO" replies before the answer
  bool refused;
};

Plan plan(int i) { return {i % 3 == 1, i % 7 == 0 ? 2 : 0, i % 10 == 9}; }

TEST(HundredSignatures, OneAfterTheOther) {
  SignSetup s;
  std::string posts, statuses;
  for (int i = 0; i < kSignatures; ++i) {
    const Plan p = plan(i);
    posts += std::string(i ? "," : "") + R"({"json": {"id": )" + std::to_string(i + 1) + "}}";
    statuses += std::string(i ? "," : "") + (p.waits ? waiting(p.waits) + "," : "") +
                (p.refused ? R"({"json": {"status": "RECUSADO", "desafioAssinado": null}})"
                           : accepted());
  }
  SigningService service(signing(R"({"post": [)" + posts + R"(], "status": [)" + statuses + "]}"));

  CK_RSA_PKCS_PSS_PARAMS pss{CKM_SHA256, CKG_MGF1_SHA256, 32};
  for (int i = 0; i < kSignatures; ++i) {
    SCOPED_TRACE(i);
    const Plan p = plan(i);
    const std::string data = test_data(p.pss ? 32 : 51);
    ASSERT_EQ(p.pss ? s.sign_init(CKM_RSA_PKCS_PSS, &pss) : s.sign_init(), CKR_OK);
    if (p.refused) {
      EXPECT_EQ(s.sign(data), CKR_FUNCTION_CANCELED);
      continue;
    }
    ASSERT_EQ(s.sign(data), CKR_OK);
    EXPECT_TRUE(verifies(data, s.signature, p.pss ? &pss : nullptr));
  }
  EXPECT_EQ(requests_of(service, "POST ").size(), static_cast<std::size_t>(kSignatures));
  EXPECT_EQ(s.messages(), std::vector<std::string>{});
}

}  // namespace
