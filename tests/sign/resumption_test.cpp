// TLS sessions resumed between the connections of C_Sign: one full
// handshake per signature however many polls it waits, none for a second
// signature, and never at the cost of a check: a service that refuses
// resumption, replaces its certificate or fails a connection is met as if
// no session had been kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sign/sign_support.h"

namespace {

constexpr const char* kVerifyFailed = "Erro SSL_get_verify_result";

std::string post_replies(int times) {
  return R"({"json": {"id": 57}, "times": )" + std::to_string(times) + "}";
}

// Whether each request's connection resumed a session, in order.
std::vector<bool> resumed(const SigningService& service) {
  std::vector<bool> out;
  for (const RecordedRequest& request : service.requests()) out.push_back(request.resumed);
  return out;
}

std::vector<std::string> server_names(const SigningService& service) {
  std::vector<std::string> out;
  for (const RecordedRequest& request : service.requests()) out.push_back(request.server_name);
  return out;
}

// Signs data, expecting a signature that verifies.
void sign_and_verify(SignSetup& s, const std::string& data) {
  ASSERT_EQ(s.sign_init(), CKR_OK);
  ASSERT_EQ(s.sign(data), CKR_OK);
  EXPECT_TRUE(verifies(data, s.signature));
}

// The first signature waits three polls on one full handshake; the second
// resumes from its first connection on.
TEST(SignResumption, OneFullHandshakeWithinAndNoneAcrossSignatures) {
  SignSetup s;
  SigningService service(signing(R"({"post": [)" + post_replies(2) + R"(], "status": [)" +
                                 waiting(3) + "," + accepted() + "," + accepted() + "]}"));
  const std::string data = test_data(32);

  sign_and_verify(s, data);
  EXPECT_EQ(resumed(service), (std::vector<bool>{false, true, true, true, true}));
  sign_and_verify(s, data);
  EXPECT_EQ(resumed(service),
            (std::vector<bool>{false, true, true, true, true, true, true}));
  EXPECT_EQ(s.messages(), std::vector<std::string>{});
}

// A service without a session cache gets a full handshake every time, and
// nobody hears of it.
TEST(SignResumption, ServiceRefusingResumptionStillSigns) {
  SignSetup s;
  ServiceOptions options = signing(R"({"post": [)" + post_replies(2) + R"(], "status": [)" +
                                   waiting(2) + "," + accepted() + "," + accepted() + "]}");
  options.session_cache = false;
  SigningService service(options);
  const std::string data = test_data(32);

  sign_and_verify(s, data);
  sign_and_verify(s, data);
  EXPECT_EQ(resumed(service), std::vector<bool>(6, false));
  EXPECT_EQ(s.messages(), std::vector<std::string>{});
}

// The service's certificate is replaced after the second status query: the
// third is a full handshake with the new certificate, which must chain to
// an anchor and name the host as the first one had to.
TEST(SignResumption, CertificateReplacedBetweenPolls) {
  const struct {
    const char* name;
    const char* replacement;
    CK_RV rv;
    std::vector<bool> resumed;
    std::vector<std::string> messages;
  } cases[] = {
      // Then the new certificate's session is kept and resumed in turn.
      {"still the service's", "deep-ok", CKR_OK, {false, true, true, false, true}, {}},
      {"for another host", "other-host", CKR_FUNCTION_FAILED, {false, true, true},
       {kVerifyFailed, "Erro no JSON recebido na consulta do pedido de assinatura:", ""}},
      {"from an unknown CA", "unknown-ca", CKR_FUNCTION_FAILED, {false, true, true},
       {kVerifyFailed, "Erro no JSON recebido na consulta do pedido de assinatura:", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignSetup s;
    ServiceOptions options = signing(R"({"post": [)" + post_replies(1) + R"(], "status": [)" +
                                     waiting(3) + "," + accepted() + "]}");
    options.phases = {{3, "server", ""}};
    options.certificate = c.replacement;
    SigningService service(options);
    const std::string data = test_data(32);

    ASSERT_EQ(s.sign_init(), CKR_OK);
    EXPECT_EQ(s.sign(data), c.rv);
    if (c.rv == CKR_OK) {
      EXPECT_TRUE(verifies(data, s.signature));
    }
    EXPECT_EQ(resumed(service), c.resumed);
    EXPECT_EQ(s.messages(), c.messages);
  }
}

// The environments' hosts are one service here, which would resume any
// session it made: the session of one host is never offered to another.
TEST(SignResumption, NeverOfferedToAnotherEnvironmentsHost) {
  SignSetup s;
  SigningService service(signing(R"({"post": [)" + post_replies(3) + R"(], "status": [)" +
                                 accepted() + "," + accepted() + "," + accepted() + "]}"));
  const std::string data = test_data(32);

  sign_and_verify(s, data);  // production: no "ambiente" file
  s.home.write_config("ambiente", "1\n");
  sign_and_verify(s, data);
  s.home.write_config("ambiente", "2\n");
  sign_and_verify(s, data);

  EXPECT_EQ(server_names(service),
            (std::vector<std::string>{"prod.ombrelin.test", "prod.ombrelin.test",
                                      "hom.ombrelin.test", "hom.ombrelin.test",
                                      "prod.ombrelin.test", "prod.ombrelin.test"}));
  // Each host's own session is kept beside the other's.
  EXPECT_EQ(resumed(service), (std::vector<bool>{false, true, false, true, true, true}));
  EXPECT_EQ(s.messages(), std::vector<std::string>{});
}

// A signature made (two connections), then one connection that fails its
// checks, then the first certificate again, whose cache still holds the
// first session: the next signature must not offer it.
TEST(SignResumption, FailedConnectionDropsTheSession) {
  const struct {
    const char* name;
    ServiceOptions::Phase failing;
    const char* message;
  } cases[] = {
      {"certificate for another host", {1, "other-host", ""}, kVerifyFailed},
      {"certificate from an unknown CA", {1, "unknown-ca", ""}, kVerifyFailed},
      {"no TLS 1.2", {1, "server", "1.3"},
       "SSL_get_peer_certificate veio NULL - sem certificado, ou sem conexao."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignSetup s;
    ServiceOptions options = signing(R"({"post": [)" + post_replies(2) + R"(], "status": [)" +
                                     accepted() + "," + accepted() + "]}");
    options.phases = {{2, "server", ""}, c.failing};
    SigningService service(options);
    const std::string data = test_data(32);

    sign_and_verify(s, data);
    ASSERT_EQ(s.sign_init(), CKR_OK);
    EXPECT_EQ(s.sign(data), CKR_FUNCTION_FAILED);
    sign_and_verify(s, data);

    EXPECT_EQ(resumed(service), (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(s.messages(),
              (std::vector<std::string>{c.message, "Erro ao enviar pedido de assinatura."}));
  }
}

}  // namespace
