// The real module's pacing: status queries start two seconds apart,
// counted from the start of each query, and twenty waiting answers end the
// signature. Takes about forty seconds: the one test at the real interval.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "sign/sign_support.h"

namespace {

TEST(SignPacing, TwentyWaitingAnswersTwoSecondsApart) {
  SignSetup s(OMBRELIN_MODULE_PATH);
  // Each answer takes half a second: pacing from the end of a query would
  // make the twenty last about ten seconds longer.
  SigningService service(signing(
      R"({"post": [{"json": {"id": 57}}], "status": [{"json": {"status": "AGUARDANDO",)"
      R"( "desafioAssinado": null}, "delay": 0.5, "times": 25}]})"));
  ASSERT_EQ(s.sign_init(), CKR_OK);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s.sign(test_data(20)), CKR_FUNCTION_CANCELED);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const auto queries = requests_of(service, "GET ");
  ASSERT_EQ(queries.size(), 20u);  // no twenty-first
  for (std::size_t i = 1; i < queries.size(); ++i) {
    SCOPED_TRACE(i);
    // Arrival times carry the jitter of each query's handshake.
    EXPECT_GE(queries[i].arrived - queries[i - 1].arrived, 1.8);
  }
  EXPECT_GE(seconds, 38.0);
  EXPECT_LT(queries.back().arrived - queries.front().arrived, 43.0);
  EXPECT_EQ(s.messages(), std::vector<std::string>{
                              "Retornando CKR_FUNCTION_CANCELED depois de receber 20 vezes AGUARDANDO."});
  EXPECT_EQ(s.length, 256u);
}

}  // namespace
