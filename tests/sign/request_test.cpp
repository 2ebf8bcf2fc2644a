// The signature request as the service receives it, what the module does
// with the service's answer to it: update notice, notification, request id.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sign/sign_support.h"
#include "support/test_network.h"

namespace {

// A status script with one refusal, so each signature ends with CKR_FUNCTION_CANCELED after
// exactly one GET; the tests that count one status query rely on this.
const std::string kRefusedAtOnce =
    R"("status": [{"json": {"status": "RECUSADO", "desafioAssinado": null}}])";

// Puts one reply object, such as {"json": ...} or {"body": ...}, in the "post" list and adds the
// immediate refusal, giving the whole script for a SigningService.
std::string post_reply(const std::string& post) {
  return "{\"post\": [" + post + "], " + kRefusedAtOnce + "}";
}

// Content-Length counts only the body, yet a CRLF follows the body, so the byte comparison also
// demands that trailing CRLF: a 10-byte body reads "Content-Length: 10" and is followed by 12
// bytes.
std::string expected_request(const char* path, const std::string& host, const std::string& machine_id,
                             const std::string& body) {
  return std::string("POST ") + path + " HTTP/1.1\r\n"
         "Host: " + host + "\r\n"
         "Content-Type: application/json\r\n"
         "X-LUMAVAULT-UUID: " + machine_id + "\r\n"
         "x-app-version: 2.1.5\r\n"
         "x-app-so: LINUX_64\r\n"
         "Connection: close\r\n"
         "Content-Length: " + std::to_string(body.size()) + "\r\n"
         "\r\n" + body + "\r\n";
}

// Passed to posix_spawn so the client runs with the same environment as the test process.
extern "C" char** environ;

// Runs a copy of the signing client at path; answers what it printed.
std::string run_client_as(const std::string& path) {
  // The path may hold several new directories, as in the 200-byte components of the long-path
  // case.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // With default options, copy_file throws if the target exists, so every path must be new; each
  // case gets its own TempHome.
  std::filesystem::copy_file(SIGN_CLIENT_PATH, path);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  const std::string out = path + ".out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The client's standard output goes to path + ".out", which is read back as its answer.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // argv[0] is the copy's own path, so the name the module reports is the copied file's.
  const char* argv[] = {path.c_str(), OMBRELIN_FASTPOLL_MODULE_PATH, nullptr};
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, path.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns an error number, not -1. This text makes the caller's comparison fail
  // visibly.
  if (spawned != 0) return "not started";
  int status = 0;
  // Waiting for the exit makes the output file complete before it is read; the exit status is not
  // checked.
  waitpid(pid, &status, 0);
  return read_file(out);
}

// The name expected in "executavel" when the test binary itself signs.
std::string executable_name() { return std::filesystem::path(own_executable()).filename(); }

// Both kinds, byte for byte, to the host and with the machine identifier of
// the environment chosen; the status queries go to the same host.
TEST(SignatureRequest, BytesOfBothKinds) {
  // SHA-256 with a 32-byte salt against 32-byte data gives "PSS_SALT_LEN_MD", as
  // HashAndPaddingNames shows.
  CK_RSA_PKCS_PSS_PARAMS pss{CKM_SHA256, CKG_MGF1_SHA256, 32};
  // The body carries the pid as a JSON string, not a number.
  const std::string pid = std::to_string(getpid());
  const struct {
    const char* name;
    CK_MECHANISM_TYPE mechanism;
    CK_RSA_PKCS_PSS_PARAMS* pss;
    const char* ambiente;
    const char* id_file;
    std::string host;
    std::string machine_id;
    const char* path;
    std::string pss_members;
  } cases[] = {
      {"PKCS #1 v1.5, production", CKM_RSA_PKCS, nullptr, nullptr, "maquinaId",
       "prod.ombrelin.test", "maq-prod-1", kPkcs1Path, ""},
      {"PSS, test environment", CKM_RSA_PKCS_PSS, &pss, "3\n", "maquinaIdTes", "tes.ombrelin.test",
       "id \"tes\"\r", kPssPath, R"(,"algoritmoHash":"SHA2_256","tipoPadding":"PSS_SALT_LEN_MD")"},
      {"PSS without parameters is PKCS #1 v1.5", CKM_RSA_PKCS_PSS, nullptr, "1\n", "maquinaIdHom",
       "hom.ombrelin.test", "", kPkcs1Path, ""},
  };
  // A null ambiente writes no file and means production. "3\n" picks the test host and "1\n" the
  // hom host. The second case's identifier holds a quote and a CR, which must reach the header
  // unchanged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignSetup s;
    if (c.ambiente != nullptr) s.home.write_config("ambiente", c.ambiente);
    // Only the first line of the identifier file is expected in the header; the second line checks
    // that the rest is ignored.
    s.home.write_config(c.id_file, c.machine_id + "\nsecond line\n");
    SigningService service(signing(post_reply(R"({"json": {"id": 57}})")));
    ASSERT_EQ(s.sign_init(c.mechanism, c.pss), CKR_OK);

    const std::string data = test_data(32);
    EXPECT_EQ(s.sign(data), CKR_FUNCTION_CANCELED);

    const auto requests = service.requests();
    // Exactly the POST and one GET, because the first status answer refuses.
    ASSERT_EQ(requests.size(), 2u);
    // The member order is fixed, and the PSS members are appended only when PSS parameters were
    // given.
    const std::string body = R"({"certificadoId":5,"desafio":")" + base64(data) + R"(","pid":")" +
                             pid + R"(","executavel":")" + executable_name() + "\"" +
                             c.pss_members + "}";
    EXPECT_EQ(requests[0].bytes, expected_request(c.path, c.host, c.machine_id, body));
    EXPECT_EQ(requests[0].server_name, c.host);
    // Only the request line is compared; 57 is the id from the POST reply.
    EXPECT_EQ(requests[1].bytes.substr(0, requests[1].bytes.find("\r\n")),
              "GET /lumavault-api/api/drivers/assinatura/57 HTTP/1.1");
    EXPECT_NE(requests[1].bytes.find("\r\nHost: " + c.host + "\r\n"), std::string::npos);
    EXPECT_NE(requests[1].bytes.find("\r\nX-LUMAVAULT-UUID: " + c.machine_id + "\r\n"),
              std::string::npos);
    // The full path of the program goes to the log before the request.
    EXPECT_EQ(s.home.log_messages(), std::vector<std::string>{own_executable()});
  }
}

// The program's name goes into the body as a JSON string whatever it holds;
// its full path, however long, goes to the log.
TEST(SignatureRequest, ProgramNameAndPath) {
  // Six components of 200 'd' plus their slashes make 1206 bytes before the home prefix, past
  // 1024.
  const std::string long_dir = std::string(200, 'd');
  const struct {
    const char* name;
    std::string dirs;
    std::string file;
  } cases[] = {
      {"quote and backslash", "", "assina \"x\" \\ y"},
      {"line end", "", "assina\nlinha"},
      {"path past 1024 bytes", "/" + long_dir + "/" + long_dir + "/" + long_dir + "/" + long_dir +
                                   "/" + long_dir + "/" + long_dir, "assinador"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    FakeNotifySend notify;
    SigningService service(signing(post_reply(R"({"json": {"id": 57}})")));
    const std::string path = home.home() + "/bin" + c.dirs + "/" + c.file;

    // The client prints the return value in hex, and 0x50 is PKCS #11's CKR_FUNCTION_CANCELED.
    EXPECT_EQ(run_client_as(path), "0x50\n");  // refused

    const auto posts = requests_of(service, "POST ");
    ASSERT_EQ(posts.size(), 1u);
    rapidjson::Document body;
    // Parsing the body proves that quotes, backslashes and newlines in the name were escaped into
    // valid JSON.
    body.Parse(split_request(posts[0].bytes).body.c_str());
    ASSERT_TRUE(body.IsObject());
    EXPECT_EQ(body["executavel"].GetString(), c.file);
    // certificadoId, desafio, pid and executavel: a PKCS #1 request has no PSS members.
    EXPECT_EQ(body.MemberCount(), 4u);
    // The log entry ends at the first newline. For paths without one, find gives npos and substr
    // keeps the whole path.
    EXPECT_EQ(home.log_messages().at(0), path.substr(0, path.find('\n')));
  }
}

// "algoritmoHash" from the PSS hash, "tipoPadding" from the salt length
// against the length of the data.
TEST(SignatureRequest, HashAndPaddingNames) {
  // "PSS_SALT_LEN_MD" only when the salt length equals the data length. For example, SHA-256 with
  // salt 20 and 32 bytes of data gives "PSS". RIPEMD-160 and an unknown hash both fall back to
  // "SHA1".
  const struct {
    CK_MECHANISM_TYPE hash;
    CK_ULONG salt;
    std::size_t data_size;
    const char* hash_name;
    const char* padding;
  } cases[] = {
      {CKM_SHA256, 32, 32, "SHA2_256", "PSS_SALT_LEN_MD"},
      {CKM_SHA256, 20, 32, "SHA2_256", "PSS"},
      {CKM_SHA224, 28, 28, "SHA2_224", "PSS_SALT_LEN_MD"},
      {CKM_SHA384, 48, 48, "SHA2_384", "PSS_SALT_LEN_MD"},
      {CKM_SHA512, 0, 64, "SHA2_512", "PSS"},
      {CKM_MD5, 16, 16, "MD5", "PSS_SALT_LEN_MD"},
      {CKM_SHA_1, 20, 20, "SHA1", "PSS_SALT_LEN_MD"},
      {CKM_RIPEMD160, 20, 21, "SHA1", "PSS"},
      {0xFFFFFFFFUL, 0, 1, "SHA1", "PSS"},
  };
  // Nine cases share one SignSetup and one service, so the script holds nine POST replies and nine
  // refusals.
  const int count = static_cast<int>(std::size(cases));
  SignSetup s;
  SigningService service(signing(
      R"({"post": [{"json": {"id": 57}, "times": )" + std::to_string(count) +
      R"(}], "status": [{"json": {"status": "RECUSADO", "desafioAssinado": null}, "times": )" +
      std::to_string(count) + "}]}"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hash_name + std::string(" ") + std::to_string(c.salt));
    // MGF1 with SHA-1 whatever the hash, since the names depend only on the hash and the salt.
    CK_RSA_PKCS_PSS_PARAMS pss{c.hash, CKG_MGF1_SHA1, c.salt};
    ASSERT_EQ(s.sign_init(CKM_RSA_PKCS_PSS, &pss), CKR_OK);
    ASSERT_EQ(s.sign(test_data(c.data_size)), CKR_FUNCTION_CANCELED);
    const auto posts = requests_of(service, "POST ");
    ASSERT_FALSE(posts.empty());
    rapidjson::Document body;
    // The latest POST is the current case's; earlier ones stay in the recording.
    body.Parse(split_request(posts.back().bytes).body.c_str());
    ASSERT_TRUE(body.IsObject());
    EXPECT_STREQ(body["algoritmoHash"].GetString(), c.hash_name);
    EXPECT_STREQ(body["tipoPadding"].GetString(), c.padding);
  }
}

// A line that begins with exactly "x-app-update-available: true" writes
// "atualizar"; the request goes on either way.
TEST(SignatureRequest, UpdateNotice) {
  const struct {
    const char* name;
    std::string headers;
    bool written;
  } cases[] = {
      {"notice", R"([["x-app-update-available", "true"]])", true},
      {"notice twice, text after it", R"([["x-app-update-available", "true"], )"
                                      R"(["x-app-update-available", "true, 2.2.0"]])", true},
      {"capitalised", R"([["X-App-Update-Available", "true"]])", false},
      {"false", R"([["x-app-update-available", "false"]])", false},
      {"none", "[]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignSetup s;
    // The headers come with the POST reply, where the update notice is read.
    SigningService service(
        signing(post_reply(R"({"json": {"id": 57}, "headers": )" + c.headers + "}")));
    ASSERT_EQ(s.sign_init(), CKR_OK);
    EXPECT_EQ(s.sign(test_data(20)), CKR_FUNCTION_CANCELED);
    // One GET shows that the request went on after the notice, whether or not it was written.
    EXPECT_EQ(requests_of(service, "GET ").size(), 1u);
    // The capitalised case leaves no file, so the header name is matched case-sensitively.
    const std::string file = s.home.config_dir() + "/atualizar";
    if (c.written) {
      EXPECT_EQ(read_file(file), "1");
    } else {
      EXPECT_FALSE(std::filesystem::exists(file));
    }
  }
}

// Shown once a request id came back, unless the service says
// "notificacaoEnviada": false.
TEST(SignatureRequest, Notification) {
  const struct {
    const char* reply;
    std::size_t shown;
  } cases[] = {
      {R"({"id": 57})", 1},
      {R"({"id": 57, "notificacaoEnviada": true})", 1},
      {R"({"id": 57, "notificacaoEnviada": false})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    SignSetup s;
    SigningService service(signing(post_reply(std::string(R"({"json": )") + c.reply + "}")));
    ASSERT_EQ(s.sign_init(), CKR_OK);
    EXPECT_EQ(s.sign(test_data(20)), CKR_FUNCTION_CANCELED);
    const auto calls = s.notify.calls();
    ASSERT_EQ(calls.size(), c.shown);
    // Every call must carry the same arguments, given by notification_arguments().
    for (const auto& call : calls) EXPECT_EQ(call, notification_arguments());
  }
}

// When the shell's end cannot be waited for (the application ignores
// SIGCHLD, so system() answers -1), the failure is logged and the signature
// goes on.
TEST(SignatureRequest, NotificationThatCannotBeWaitedFor) {
  SignSetup s;
  SigningService service(signing(post_reply(R"({"json": {"id": 57}})")));
  ASSERT_EQ(s.sign_init(), CKR_OK);
  // With SIGCHLD ignored, children are reaped automatically, so system() cannot wait for the shell
  // and answers -1.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old {};
  sigaction(SIGCHLD, &ignore, &old);
  const CK_RV rv = s.sign(test_data(20));
  // Restored before any assertion, so that a failure cannot leave later tests with the signal
  // ignored.
  sigaction(SIGCHLD, &old, nullptr);

  EXPECT_EQ(rv, CKR_FUNCTION_CANCELED);
  EXPECT_EQ(requests_of(service, "GET ").size(), 1u);
  EXPECT_EQ(s.messages(), std::vector<std::string>{"Problema ao exibir mensagem: -1"});
  // The log entry is followed by an empty line.
  EXPECT_NE(s.home.log().find("Problema ao exibir mensagem: -1\n\n"), std::string::npos);
}

// A reply that gives no usable request id ends the call: nothing is polled,
// nothing shown, the operation is over.
TEST(SignatureRequest, ReplyWithoutUsableId) {
  // 100000 opening brackets nest far deeper than any real reply.
  const std::string deep(100000, '[');
  const struct {
    const char* name;
    std::string post;
    const char* message;
  } cases[] = {
      {"empty", R"({"body": ""})", "Erro no JSON recebido apos envio do desafio:"},
      {"not JSON", R"({"body": "id=57"})", "Erro no JSON recebido apos envio do desafio:"},
      {"two values", R"({"body": "{\"id\":57} {}"})", "Erro no JSON recebido apos envio do desafio:"},
      {"deeply nested", R"({"body": ")" + deep + "\"}", "Erro no JSON recebido apos envio do desafio:"},
      {"array", R"({"json": [57]})", "JSON recebido nao veio como objeto:"},
      {"no id", R"({"json": {"ID": 57}})", "JSON recebido nao veio com id:"},
      {"error status", R"({"status": 500, "json": {"erro": "x"}})", "JSON recebido nao veio com id:"},
      {"id 0", R"({"json": {"id": 0}})", "JSON recebido com id invalido:"},
      {"id a string", R"({"json": {"id": "57"}})", "JSON recebido com id invalido:"},
      {"id a fraction", R"({"json": {"id": 57.5}})", "JSON recebido com id invalido:"},
      {"id past 32 bits", R"({"json": {"id": 4294967353}})", "JSON recebido com id invalido:"},
      {"id null", R"({"json": {"id": null}})", "JSON recebido com id invalido:"},
      {"notice a string", R"({"json": {"id": 57, "notificacaoEnviada": "false"}})",
       "JSON recebido com notificacaoEnviada invalido:"},
  };
  // "id past 32 bits" is 4294967353 = 2^32 + 57, which truncation would turn into the valid 57, so
  // it must be rejected rather than cut down.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignSetup s;
    SigningService service(signing(post_reply(c.post)));
    ASSERT_EQ(s.sign_init(), CKR_OK);
    EXPECT_EQ(s.sign(test_data(20)), CKR_FUNCTION_FAILED);
    EXPECT_EQ(s.length, 256u);
    // The buffer still holds the expected 0xEE bytes, not a signature.
    EXPECT_EQ(s.signature, std::string(256, '\xEE'));
    // The message, the body as an entry of its own, the sign operation's.
    const auto messages = s.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages.front(), c.message);
    EXPECT_EQ(messages.back(), "Erro ao enviar pedido de assinatura.");
    EXPECT_EQ(requests_of(service, "GET ").size(), 0u);
    EXPECT_TRUE(s.notify.calls().empty());
    // The failure ended the operation: signing again needs a new C_SignInit.
    EXPECT_EQ(s.sign(test_data(20)), CKR_OPERATION_NOT_INITIALIZED);
  }
}

// No SigningService is started here, so the connection fails before any request is sent.
TEST(SignatureRequest, ServiceUnreachable) {
  SignSetup s;
  enter_test_network();
  ASSERT_EQ(s.sign_init(), CKR_OK);
  EXPECT_EQ(s.sign(test_data(20)), CKR_FUNCTION_FAILED);
  EXPECT_EQ(s.length, 256u);
  EXPECT_EQ(s.messages(),
            (std::vector<std::string>{"Erro BIO_do_connect", "Erro ao enviar pedido de assinatura."}));
  EXPECT_EQ(s.sign(test_data(20)), CKR_OPERATION_NOT_INITIALIZED);
}

}  // namespace
