// A hostile or broken signing service: each misbehaviour ends the status
// query with an empty reply and exactly one log line (or none, where the
// service only closed early), and a signature with the code and the log
// lines of its outcome table, well within the time limits.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "remote/net_limits.h"
#include "remote/service_settings.h"
#include "remote/status_query.h"
#include "sign/sign_support.h"
#include "support/signing_service.h"
#include "support/temp_home.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kHost = "prod.ombrelin.test";
const char* const kNoPeer = "SSL_get_peer_certificate veio NULL - sem certificado, ou sem conexao.";
const char* const kTimedOut = "Tempo esgotado esperando a resposta do servidor";
const char* const kPastDeadline = "Tempo total esgotado recebendo a resposta do servidor";
const char* const kTooLarge = "Resposta do servidor maior que 1048576 bytes, descartada";

ServiceOptions status_reply(const std::string& reply) {
  return replying(R"({"status": [)" + reply + "]}");
}

ServiceOptions with(void (*change)(ServiceOptions&)) {
  ServiceOptions o;
  change(o);
  return o;
}

struct HostileCase {
  const char* name;
  ServiceOptions service;
  std::vector<std::string> messages;
  // Another single line that is as right, where timing decides which step
  // notices the misbehaviour first.
  const char* or_instead = nullptr;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

const std::string kCutHeader = json_string("HTTP/1.1 200 OK\r\nContent-Len");

const HostileCase kHostileCases[] = {
    {"CutMidHeader", status_reply(R"({"raw": )" + kCutHeader + R"(, "close": "abrupt"})"), {}},
    {"ResetMidHeader", status_reply(R"({"raw": )" + kCutHeader + R"(, "close": "reset"})"), {}},
    {"SeveralMegabytes",
     status_reply(R"({"json": {"status": "ACEITO", "desafioAssinado": ""}, "fill": 4194304})"),
     {kTooLarge}},
    {"AcceptsAndNeverSpeaks", with([](ServiceOptions& o) { o.silent = true; }),
     {"Erro BIO_do_handshake"}},
    {"TakesRequestAndNeverAnswers", status_reply(R"({"raw": "", "hold_open": true})"), {kTimedOut}},
    {"TricklesAByteASecond",
     status_reply(R"({"json": {"status": "ACEITO", "desafioAssinado": ""}, "trickle": 1})"),
     {kPastDeadline}},
    // The reset may come before the connection is taken as made, or after.
    {"ResetsOnAccept", with([](ServiceOptions& o) { o.reset_on_accept = true; }), {kNoPeer},
     "Erro BIO_do_connect"},
    {"AlertMidHandshake",
     with([](ServiceOptions& o) { o.handshake_alert = "handshake_failure"; }), {kNoPeer}},
    {"InternalErrorMidHandshake",
     with([](ServiceOptions& o) { o.handshake_alert = "internal_error"; }), {kNoPeer}},
    {"ChainDeeperThanFour", with([](ServiceOptions& o) { o.certificate = "deep"; }),
     {"Erro SSL_get_verify_result"}},
};

// Generous: it catches a call that hangs, not a slow one.
constexpr auto kBound = kReplyDeadline + kHandshakeTimeout + kConnectTimeout;

class HostileStatusQuery : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileStatusQuery, EmptyReplyOneLogLineBoundedTime) {
  const HostileCase& c = GetParam();
  TempHome home;
  SigningService service(c.service);

  const auto start = Clock::now();
  const std::string body = lerDesafio(57, kHost, service_settings::kPort, "maq");
  const auto took = Clock::now() - start;

  EXPECT_EQ(body, "");
  const std::vector<std::string> messages = home.log_messages();
  if (c.or_instead == nullptr || messages != std::vector<std::string>{c.or_instead}) {
    EXPECT_EQ(messages, c.messages);
  }
  EXPECT_LT(took, kBound);
  RecordProperty("milliseconds",
                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileStatusQuery, testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same misbehaviours met by C_Sign, on the signature request or on the
// status query. A reply that never came whole is a reply that does not
// parse: the reader's line says why, the sign operation's lines say what
// it made of it.
const char* const kStatusNotJson = "Erro no JSON recebido na consulta do pedido de assinatura:";
const char* const kPostNotJson = "Erro no JSON recebido apos envio do desafio:";
const char* const kNotSent = "Erro ao enviar pedido de assinatura.";

struct SignCase {
  const char* name;
  ServiceOptions service;
  std::vector<std::string> messages;
  const char* or_instead = nullptr;  // in place of the first message
};

void PrintTo(const SignCase& c, std::ostream* os) { *os << c.name; }

ServiceOptions on_status(const std::string& reply) {
  return signing(R"({"post": [{"json": {"id": 57}}], "status": [)" + reply + "]}");
}

ServiceOptions on_post(const std::string& reply) {
  return signing(R"({"post": [)" + reply + "]}");
}

ServiceOptions signing_with(void (*change)(ServiceOptions&)) {
  ServiceOptions o = signing("{}");
  change(o);
  return o;
}

const SignCase kSignCases[] = {
    {"StatusCutMidHeader", on_status(R"({"raw": )" + kCutHeader + R"(, "close": "abrupt"})"),
     {kStatusNotJson, ""}},
    {"StatusResetMidHeader", on_status(R"({"raw": )" + kCutHeader + R"(, "close": "reset"})"),
     {kStatusNotJson, ""}},
    {"StatusOfSeveralMegabytes",
     on_status(R"({"json": {"status": "ACEITO", "desafioAssinado": ""}, "fill": 4194304})"),
     {kTooLarge, kStatusNotJson, ""}},
    {"StatusNeverAnswered", on_status(R"({"raw": "", "hold_open": true})"),
     {kTimedOut, kStatusNotJson, ""}},
    {"StatusTrickled",
     on_status(R"({"json": {"status": "ACEITO", "desafioAssinado": ""}, "trickle": 1})"),
     {kPastDeadline, kStatusNotJson, ""}},
    {"RequestReplyCutMidHeader", on_post(R"({"raw": )" + kCutHeader + R"(, "close": "abrupt"})"),
     {kPostNotJson, "", kNotSent}},
    {"RequestReplyOfSeveralMegabytes", on_post(R"({"json": {"id": 57}, "fill": 4194304})"),
     {kTooLarge, kPostNotJson, "", kNotSent}},
    {"RequestReplyTrickled", on_post(R"({"json": {"id": 57}, "trickle": 1})"),
     {kPastDeadline, kPostNotJson, "", kNotSent}},
    {"AcceptsAndNeverSpeaks", signing_with([](ServiceOptions& o) { o.silent = true; }),
     {"Erro BIO_do_handshake", kNotSent}},
    {"ResetsOnAccept", signing_with([](ServiceOptions& o) { o.reset_on_accept = true; }),
     {kNoPeer, kNotSent}, "Erro BIO_do_connect"},
    {"AlertMidHandshake",
     signing_with([](ServiceOptions& o) { o.handshake_alert = "handshake_failure"; }),
     {kNoPeer, kNotSent}},
    {"ChainDeeperThanFour", signing_with([](ServiceOptions& o) { o.certificate = "deep"; }),
     {"Erro SSL_get_verify_result", kNotSent}},
};

class HostileSign : public testing::TestWithParam<SignCase> {};

TEST_P(HostileSign, FailsWithItsLogLinesInBoundedTime) {
  const SignCase& c = GetParam();
  SignSetup s;
  SigningService service(c.service);
  ASSERT_EQ(s.sign_init(), CKR_OK);

  const auto start = Clock::now();
  const CK_RV rv = s.sign(test_data(32));
  const auto took = Clock::now() - start;

  EXPECT_EQ(rv, CKR_FUNCTION_FAILED);
  EXPECT_EQ(s.length, 256u);
  std::vector<std::string> expected = c.messages;
  const std::vector<std::string> messages = s.messages();
  if (c.or_instead != nullptr && !messages.empty() && messages[0] == c.or_instead)
    expected[0] = c.or_instead;
  EXPECT_EQ(messages, expected);
  // Two exchanges at most, each within its limits.
  EXPECT_LT(took, 2 * kBound);
  EXPECT_EQ(s.sign(test_data(32)), CKR_OPERATION_NOT_INITIALIZED);  // the operation ended
  RecordProperty("milliseconds",
                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileSign, testing::ValuesIn(kSignCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
