// conectar against the test signing service: what is accepted, what is
// refused, and the one log line each refusal leaves.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "remote/reply_reader.h"
#include "remote/service_settings.h"
#include "remote/tls_channel.h"
#include "support/signing_service.h"
#include "support/temp_home.h"
#include "support/test_network.h"

namespace {

constexpr const char* kProd = "prod.ombrelin.test";
const std::string kPort = service_settings::kPort;
const char* const kVerifyFailed = "Erro SSL_get_verify_result";

struct ConnectCase {
  const char* name;
  std::optional<ServiceOptions> service;  // nullopt: nothing listens
  const char* host;
  const char* message;                    // nullptr: connects
};

ServiceOptions certificate(const char* name) {
  ServiceOptions o;
  o.certificate = name;
  return o;
}

ServiceOptions tls13_only() {
  ServiceOptions o;
  o.tls = "1.3";
  return o;
}

ServiceOptions silent() {
  ServiceOptions o;
  o.silent = true;
  return o;
}

ServiceOptions never_accepting() {
  ServiceOptions o;
  o.never_accept = true;
  return o;
}

const char* const kNoPeer = "SSL_get_peer_certificate veio NULL - sem certificado, ou sem conexao.";

const ConnectCase kConnectCases[] = {
    {"Development", ServiceOptions{}, "des.ombrelin.test", nullptr},
    {"Staging", ServiceOptions{}, "hom.ombrelin.test", nullptr},
    {"Production", ServiceOptions{}, kProd, nullptr},
    {"Test", ServiceOptions{}, "tes.ombrelin.test", nullptr},
    // Leaf, two CAs below the staging chain, the chain: depth 4 exactly.
    {"ChainAtDepthLimit", certificate("deep-ok"), kProd, nullptr},
    {"ChainTooDeep", certificate("deep"), kProd, kVerifyFailed},
    {"UnknownCa", certificate("unknown-ca"), kProd, kVerifyFailed},
    {"CertificateForAnotherHost", certificate("other-host"), kProd, kVerifyFailed},
    {"ExpiredCertificate", certificate("expired"), kProd, kVerifyFailed},
    // The handshake fails outright (not 0): no certificate ever came.
    {"ServerSpeaksOnlyTls13", tls13_only(), kProd, kNoPeer},
    {"NothingListens", std::nullopt, kProd, "Erro BIO_do_connect"},
    // The lookup fails outright (not 0), so no connection is reported.
    {"HostDoesNotResolve", std::nullopt, "ninguem.ombrelin.test", kNoPeer},
    // Time limits: each a failure of the step it stopped.
    {"ConnectionNeverCompletes", never_accepting(), kProd, "Erro BIO_do_connect"},
    {"ServerNeverAnswers", silent(), kProd, "Erro BIO_do_handshake"},
};

void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }

class Connect : public testing::TestWithParam<ConnectCase> {};

TEST_P(Connect, OneLogLinePerRefusal) {
  const ConnectCase& c = GetParam();
  enter_test_network();
  TempHome home;
  std::unique_ptr<SigningService> service;
  if (c.service) service = std::make_unique<SigningService>(*c.service);

  TlsChannel out;
  const bool ok = conectar(out, c.host, kPort.c_str());

  EXPECT_EQ(ok, c.message == nullptr);
  EXPECT_EQ(out.channel != nullptr, ok);
  EXPECT_EQ(out.context != nullptr, ok);
  EXPECT_EQ(home.log_messages(),
            c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
  if (ok) {
    // A connected channel carries a request to the service, with the host
    // asked for by name.
    std::string body;
    EXPECT_TRUE(lerResposta(out.channel.get(), "GET / HTTP/1.1\r\n\r\n", body));
    ASSERT_EQ(service->requests().size(), 1u);
    EXPECT_EQ(service->requests()[0].server_name, c.host);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Connect, testing::ValuesIn(kConnectCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same checks and the same one log line when the connection before
// left a session to offer: the service either resumes it (and the kept
// session is checked again) or makes a full handshake with what it serves
// now. The cases whose service speaks TLS, with a good connection first.
class ConnectAfterKeptSession : public testing::TestWithParam<ConnectCase> {};

TEST_P(ConnectAfterKeptSession, SameChecksSameLogLine) {
  const ConnectCase& c = GetParam();
  TempHome home;
  ServiceOptions options = *c.service;
  options.phases = {{1, "server", "1.2"}};
  SigningService service(options);

  TlsChannel first;
  ASSERT_TRUE(conectar(first, c.host, kPort.c_str()));
  std::string body;
  EXPECT_TRUE(lerResposta(first.channel.get(), "GET / HTTP/1.1\r\n\r\n", body));
  TlsChannel out;
  const bool ok = conectar(out, c.host, kPort.c_str());

  EXPECT_EQ(ok, c.message == nullptr);
  EXPECT_EQ(out.channel != nullptr, ok);
  EXPECT_EQ(home.log_messages(),
            c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
  if (ok) {
    EXPECT_TRUE(lerResposta(out.channel.get(), "GET / HTTP/1.1\r\n\r\n", body));
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].resumed);
    // Served with the same certificate: the kept session is taken up.
    EXPECT_EQ(requests[1].resumed, options.certificate == "server");
  }
}

std::vector<ConnectCase> speaking_tls() {
  std::vector<ConnectCase> out;
  for (const ConnectCase& c : kConnectCases)
    if (c.service && !c.service->silent && !c.service->never_accept) out.push_back(c);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Cases, ConnectAfterKeptSession, testing::ValuesIn(speaking_tls()),
                         [](const auto& info) { return std::string(info.param.name); });

// A channel is the caller's alone: releasing one leaves the next working.
TEST(ConnectTwice, ChannelsAreIndependent) {
  TempHome home;
  SigningService service(replying(R"({"other": [{"body": "one"}, {"body": "two"}]})"));
  auto first = std::make_unique<TlsChannel>();
  TlsChannel second;
  ASSERT_TRUE(conectar(*first, kProd, kPort.c_str()));
  ASSERT_TRUE(conectar(second, kProd, kPort.c_str()));
  first.reset();
  std::string body;
  ASSERT_TRUE(lerResposta(second.channel.get(), "GET / HTTP/1.1\r\n\r\n", body));
  EXPECT_EQ(body, "one");
  EXPECT_EQ(home.log_messages(), std::vector<std::string>{});
}

}  // namespace
