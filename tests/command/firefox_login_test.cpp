// A new user's log-in, end to end: Firefox ESR, with a profile Firefox made
// itself and that only `ombrelin register` gave the token, opens a page on a
// site that demands a client certificate, picks the token's certificate on
// its own, signs the TLS 1.3 handshake through the token (RSA-PSS, since
// TLS 1.3 allows nothing else for an RSA key) and gets the page. The
// signature is made by the test signing service with the certificate's
// real key, so that the site's check of it means something.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "apps/app_support.h"
#include "sign/sign_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The site's host resolves to loopback in the test network; the test PKI's
// server certificate names it. The port is the test network's own.
const std::string kSiteHost = "tes.ombrelin.test";
const std::string kSitePort = "9443";
const std::string kMarker = "Ombrelin login ok";

std::string base64_decode(const std::string& text) {
  std::string out(text.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return "";
  out.resize(static_cast<size_t>(n));
  // EVP_DecodeBlock counts the padding's zero bytes too.
  for (size_t pad = text.size(); pad > 0 && text[pad - 1] == '='; --pad) out.pop_back();
  return out;
}

// A JSON string member of a flat record the site wrote.
std::string member(const std::string& json, const std::string& name) {
  const std::string key = "\"" + name + "\": \"";
  const auto at = json.find(key);
  if (at == std::string::npos) return "";
  const auto begin = at + key.size();
  return json.substr(begin, json.find('"', begin) - begin);
}

struct SiteRequest {
  std::string path;
  std::string tls;
  std::string client_cert;  // DER
};

// tests/command/client_auth_server.py for the life of the object, in the
// test network the signing service made.
class ClientAuthSite {
 public:
  explicit ClientAuthSite(const std::string& client_ca) {
    fs::create_directories(dir_ / "requests");
    const std::string config = dir_ / "config.json";
    write_file(config, "{\"listen\": [\"127.0.0.1\", " + kSitePort + "]," +
                           " \"certificate\": " + json_string(test_pki("server.pem")) + "," +
                           " \"key\": " + json_string(test_pki("server.key")) + "," +
                           " \"client_ca\": " + json_string(client_ca) + "," +
                           " \"record\": " + json_string(dir_ / "requests") + "," +
                           " \"ready\": " + json_string(dir_ / "ready") + "," +
                           " \"marker\": " + json_string(kMarker) + "}");
    const char* argv[] = {OMBRELIN_PYTHON, CLIENT_AUTH_SERVER, config.c_str(), nullptr};
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
      throw std::runtime_error("cannot start the site");
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(dir_ / "ready")) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_ || std::chrono::steady_clock::now() > give_up)
        throw std::runtime_error("the site did not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  ~ClientAuthSite() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

  ClientAuthSite(const ClientAuthSite&) = delete;
  ClientAuthSite& operator=(const ClientAuthSite&) = delete;

  std::vector<SiteRequest> requests() const {
    std::vector<SiteRequest> out;
    for (int n = 1; fs::exists(dir_ / ("requests/" + std::to_string(n) + ".json")); ++n) {
      const std::string record = read_file(dir_ / ("requests/" + std::to_string(n) + ".json"));
      out.push_back({member(record, "path"), member(record, "tls"),
                     base64_decode(member(record, "client_cert"))});
    }
    return out;
  }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
};

class FirefoxLogin : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef OMBRELIN_SANITIZED
    // A sanitized module needs the ASan runtime preloaded into Firefox, and
    // Firefox, whose allocator is its own, crashes at once with it (even
    // -CreateProfile, no module loaded). The plain suite runs this; the
    // sanitized module is driven by pkcs11-tool, NSS's tools and Java.
    GTEST_SKIP() << "Firefox crashes with the ASan runtime preloaded";
#endif
    token_cert = &owner.issue(12, "A1B", "RADIZ RERAV");
    profile = owner.home().home() + "/perfil-login";
  }

  // Firefox itself, headless, as a user starts it, with the HOME of the
  // test. It needs nothing special as root in the test network: its HOME
  // is root's own, and its content sandbox works inside the namespaces. A
  // screenshot of a page that failed to load never completes, so a failed
  // log-in ends by the time limit rather than by ctest's.
  AppResult firefox(std::vector<std::string> args) const {
    args.insert(args.begin(), {"timeout", "-k", "10", "90", FIREFOX_ESR, "--headless"});
    return run_app(args);
  }

  TokenOwner owner;
  const TokenCert* token_cert = nullptr;
  std::string profile;
};

TEST_F(FirefoxLogin, ProfilePreparedByRegisterLogsInWithTheTokensCertificate) {
  FakeNotifySend notify;
  SigningService service(owner.accepting_service());
  ClientAuthSite site(owner.ca_file());

  // The profile, as Firefox makes and first opens it: its own NSS
  // databases, no module in them.
  const AppResult created = firefox({"-CreateProfile", "login " + profile});
  ASSERT_EQ(created.status, 0) << created.output;
  const AppResult first_run =
      firefox({"--profile", profile, "--screenshot", owner.work() / "blank.png", "about:blank"});
  ASSERT_EQ(first_run.status, 0) << first_run.output;
  ASSERT_TRUE(fs::exists(profile + "/cert9.db")) << first_run.output;

  // Neither of these is the token's registration: the site's server
  // certificate comes from the test PKI, whose root the profile must trust
  // as any private CA; and Firefox asks which client certificate to send
  // unless told to choose one itself, which a headless run cannot answer.
  const AppResult trusted = run_app({APP_CERTUTIL, "-A", "-d", "sql:" + profile, "-n",
                                     "Staging Root CA", "-t", "C,,", "-i",
                                     test_pki("staging-root.crt")});
  ASSERT_EQ(trusted.status, 0) << trusted.output;
  write_file(profile + "/user.js",
             "user_pref(\"security.default_personal_cert\", \"Select Automatically\");\n");

  const AppResult registered =
      run_app({OMBRELIN_COMMAND, "register", "--module", OMBRELIN_FASTPOLL_MODULE_PATH});
  ASSERT_EQ(registered.status, 0) << registered.output;
  ASSERT_NE(registered.output.find(profile + ": registered\n"), std::string::npos)
      << registered.output;

  const std::string shot = owner.work() / "login.png";
  const AppResult login =
      firefox({"--profile", profile, "--screenshot", shot,
               "https://" + kSiteHost + ":" + kSitePort + "/"});
  EXPECT_EQ(login.status, 0) << login.output;
  EXPECT_TRUE(fs::exists(shot)) << login.output;

  // The page came over a TLS 1.3 connection authenticated with the token's
  // certificate, and Firefox read it: it asked for the image the page names.
  const std::vector<SiteRequest> requests = site.requests();
  std::vector<std::string> paths;
  for (const SiteRequest& r : requests) {
    paths.push_back(r.path);
    EXPECT_EQ(r.tls, "TLSv1.3") << r.path;
    EXPECT_TRUE(r.client_cert == token_cert->der) << r.path;
  }
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/"), paths.end()) << login.output;
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/seen.png"), paths.end()) << login.output;

  // The handshake's signature was an RSA-PSS request for certificate 12.
  const std::vector<RecordedRequest> posts = requests_of(service, "POST ");
  ASSERT_FALSE(posts.empty()) << login.output;
  for (const RecordedRequest& post : posts) {
    EXPECT_EQ(post.bytes.rfind(std::string("POST ") + kPssPath + " ", 0), 0u) << post.bytes;
    EXPECT_NE(split_request(post.bytes).body.find("\"certificadoId\":12"), std::string::npos)
        << post.bytes;
  }
}

}  // namespace
