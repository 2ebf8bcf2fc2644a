// lerDesafio against the test signing service: the request as the service
// received it, and the body handed back whatever the reply says.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "remote/service_settings.h"
#include "remote/status_query.h"
#include "support/signing_service.h"
#include "support/temp_home.h"
#include "support/test_network.h"

namespace {

const char* const kPort = service_settings::kPort;

TEST(StatusQuery, RequestBytesAsReceived) {
  const struct {
    int32_t id;
    const char* host;
    std::string machine_id;
  } cases[] = {
      {57, "prod.ombrelin.test", "maq-123"},
      {-5, "hom.ombrelin.test", "abc\r"},  // sent as it is, carriage return included
      {0, "tes.ombrelin.test", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    TempHome home;
    SigningService service(replying(R"({"status": [{"json": {"status": "AGUARDANDO", "desafioAssinado": null}}]})"));

    EXPECT_EQ(lerDesafio(c.id, c.host, kPort, c.machine_id),
              R"({"status":"AGUARDANDO","desafioAssinado":null})");

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].bytes,
              "GET /lumavault-api/api/drivers/assinatura/" + std::to_string(c.id) + " HTTP/1.1\r\n"
              "Host: " + std::string(c.host) + "\r\n"
              "Content-Type: application/json\r\n"
              "Cache-Control: no-cache\r\n"
              "Connection: close\r\n"
              "X-LUMAVAULT-UUID: " + c.machine_id + "\r\n"
              "\r\n");
    EXPECT_EQ(requests[0].server_name, c.host);
    EXPECT_EQ(home.log(), "");
  }
}

// The body as it came, on as many lines as it came, whatever the status;
// an update notice in the headers is not this exchange's business.
TEST(StatusQuery, BodyWhateverTheReply) {
  const struct {
    const char* name;
    std::string raw;
    std::string body;
  } cases[] = {
      {"two lines and an update notice",
       "HTTP/1.1 200 OK\r\nx-app-update-available: true\r\n\r\n{\"status\":\"ACEITO\",\r\n"
       "\"desafioAssinado\":\"AAEC\"}\r\n",
       "{\"status\":\"ACEITO\",\r\n\"desafioAssinado\":\"AAEC\"}\r\n"},
      {"status 500", "HTTP/1.1 500 Internal Server Error\r\n\r\n{\"erro\":\"x\"}", "{\"erro\":\"x\"}"},
      {"no empty line", "HTTP/1.1 200 OK\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    SigningService service(replying(R"({"status": [{"raw": )" + json_string(c.raw) + "}]}"));
    EXPECT_EQ(lerDesafio(57, "prod.ombrelin.test", kPort, "id"), c.body);
    EXPECT_FALSE(std::filesystem::exists(home.config_dir() + "/atualizar"));
    EXPECT_EQ(home.log(), "");
  }
}

TEST(StatusQuery, UnreachableServiceGivesEmptyBodyAndOneLogLine) {
  enter_test_network();
  TempHome home;
  EXPECT_EQ(lerDesafio(57, "prod.ombrelin.test", kPort, "id"), "");
  EXPECT_EQ(home.log_messages(), std::vector<std::string>{"Erro BIO_do_connect"});
}

}  // namespace
