// The reply-reading procedure over a real channel: where the body starts,
// what ends a reply, the size bound, and the lines the inspection sees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote/net_limits.h"
#include "remote/reply_reader.h"
#include "remote/service_settings.h"
#include "remote/tls_channel.h"
#include "support/signing_service.h"
#include "support/temp_home.h"

namespace {

const char* const kTimedOut = "Tempo esgotado esperando a resposta do servidor";
const char* const kTooLarge = "Resposta do servidor maior que 1048576 bytes, descartada";
const std::string kHead = "HTTP/1.1 200 OK\r\n\r\n";

// One reply the service sends exactly as given, with extra reply members.
std::string raw_reply(const std::string& raw, const std::string& members = "") {
  return R"({"other": [{"raw": )" + json_string(raw) + members + "}]}";
}

// Sends a request over a fresh channel to a service answering replies.
std::string exchange(const std::string& replies, const LineInspection& inspect = nullptr) {
  SigningService service(replying(replies));
  TlsChannel channel;
  EXPECT_TRUE(conectar(channel, "prod.ombrelin.test", service_settings::kPort));
  std::string body = "not read";
  EXPECT_TRUE(lerResposta(channel.channel.get(), "GET / HTTP/1.1\r\n\r\n", body, inspect));
  return body;
}

struct ReaderCase {
  const char* name;
  std::string replies;
  std::string body;
  std::vector<std::string> messages;
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

const ReaderCase kReaderCases[] = {
    {"BodyKeepsItsEmptyLines",
     raw_reply("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"status\":\r\n\r\n\"ACEITO\"}\r\n"),
     "{\"status\":\r\n\r\n\"ACEITO\"}\r\n", {}},
    {"Status500IsReadLike200", raw_reply("HTTP/1.1 500 Internal Server Error\r\n\r\n{\"erro\":1}"),
     "{\"erro\":1}", {}},
    {"NoEmptyLine", raw_reply("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n"), "", {}},
    {"NothingAfterEmptyLine", raw_reply(kHead), "", {}},
    {"NoReplyAtAll", raw_reply(""), "", {}},
    // A connection that breaks yields what had arrived, without a word.
    {"ClosedEarly", raw_reply(kHead + "{\"sta", R"(, "close": "abrupt")"), "{\"sta", {}},
    {"ReplyNeverEnds", raw_reply(kHead + "{\"id\":5}", R"(, "hold_open": true)"), "{\"id\":5}",
     {kTimedOut}},
    {"NoAnswerEver", raw_reply("", R"(, "hold_open": true)"), "", {kTimedOut}},
    {"LargestReplyKept", raw_reply(kHead + std::string(kMaxReplyBytes - kHead.size(), 'x')),
     std::string(kMaxReplyBytes - kHead.size(), 'x'), {}},
    {"OneByteTooMany", raw_reply(kHead + std::string(kMaxReplyBytes - kHead.size() + 1, 'x')), "",
     {kTooLarge}},
    {"EndlessStream", raw_reply(kHead, R"(, "stream": true)"), "", {kTooLarge}},
};

class Reader : public testing::TestWithParam<ReaderCase> {};

TEST_P(Reader, BodyAndLogLines) {
  const ReaderCase& c = GetParam();
  TempHome home;
  EXPECT_EQ(exchange(c.replies), c.body);
  EXPECT_EQ(home.log_messages(), c.messages);
}

INSTANTIATE_TEST_SUITE_P(Cases, Reader, testing::ValuesIn(kReaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Lines longer than 2999 bytes are offered in pieces; the inspection sees
// every line, headers and body alike.
TEST(ReaderInspection, SeesEveryLineInPieces) {
  TempHome home;
  const std::string long_line = "X-Long: " + std::string(3500, 'a') + "\r\n";
  std::vector<std::string> seen;
  const std::string body = exchange(
      raw_reply("HTTP/1.1 200 OK\r\n" + long_line + "x-app-update-available: true\r\n\r\nline1\r\nline2"),
      [&](const std::string& line) { seen.push_back(line); });
  EXPECT_EQ(body, "line1\r\nline2");
  EXPECT_EQ(seen, (std::vector<std::string>{"HTTP/1.1 200 OK\r\n", long_line.substr(0, 2999),
                                            long_line.substr(2999),
                                            "x-app-update-available: true\r\n", "\r\n", "line1\r\n",
                                            "line2"}));
}

// A channel whose writes fail: the reader reports it and reads nothing.
TEST(ReaderWrite, FailedWriteReadsNothing) {
  static int reads = 0;
  BIO_METHOD* method = BIO_meth_new(BIO_TYPE_SOURCE_SINK, "failing");
  BIO_meth_set_write(method, [](BIO*, const char*, int) { return 0; });
  BIO_meth_set_read(method, [](BIO*, char*, int) { return ++reads, 0; });
  BIO_meth_set_create(method, [](BIO* b) { return BIO_set_init(b, 1), 1; });
  BIO* bio = BIO_new(method);
  std::string body = "untouched";
  EXPECT_FALSE(lerResposta(bio, "GET / HTTP/1.1\r\n\r\n", body));
  EXPECT_EQ(body, "");
  EXPECT_EQ(reads, 0);
  BIO_free(bio);
  BIO_meth_free(method);
}

}  // namespace
