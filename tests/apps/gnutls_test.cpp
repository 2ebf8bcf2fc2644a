// GnuTLS's tools (Debian's gnutls-bin) with the token's key named by a
// PKCS #11 URL that carries the token's label, in the compatible profile:
// p11tool's own signing test, a certificate request that certtool signs
// with the key, and gnutls-cli authenticating with it under TLS 1.3, where
// only RSA-PSS serves. GnuTLS takes a key for RSA-PSS only when its
// CKA_SIGN says it signs, and matches the URL's token label against the
// blank-padded label.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/app_support.h"

namespace {

class GnuTls : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef OMBRELIN_SANITIZED
    // GnuTLS loads modules through p11-kit, whose clients deadlock at exit
    // with the ASan runtime preloaded (see p11kit_test.cpp). The plain suite
    // runs these; pkcs11-tool, NSS and Java drive the sanitized module.
    GTEST_SKIP() << "p11-kit clients hang at exit with the ASan runtime preloaded";
#endif
    owner.issue(12, "A1B", "RADIZ RERAV");
    cert = &owner.issue(4711, "C511223344556677", "Segundo Titular");
    owner.compat_profile();
    cert_pem = write_cert_pem(*cert, owner.work());
  }

  // A GnuTLS tool given the module as its only provider.
  AppResult tool(const char* program, const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {program, "--provider", OMBRELIN_FASTPOLL_MODULE_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_app(argv);
  }

  TokenOwner owner;
  const TokenCert* cert = nullptr;
  std::string cert_pem;
};

TEST_F(GnuTls, P11toolTestSignByUrlWithTheTokensLabel) {
  SigningService service(owner.accepting_service());
  const AppResult tested = tool(APP_P11TOOL, {"--test-sign", object_url(*cert, "private")});
  EXPECT_EQ(tested.status, 0) << tested.output;
  EXPECT_EQ(tested.output.find("failed"), std::string::npos) << tested.output;
  EXPECT_NE(tested.output.find("Verifying against private key parameters... ok"),
            std::string::npos)
      << tested.output;
  EXPECT_FALSE(service.requests().empty());
}

// The request's self-signature, made through the token, verifies with
// openssl, and the request carries the certificate's public key.
TEST_F(GnuTls, CerttoolRequestSignedWithTheTokensKeyVerifies) {
  SigningService service(owner.accepting_service());
  const std::string tmpl = owner.work() / "request.cfg";
  const std::string request = owner.work() / "request.pem";
  write_file(tmpl, "cn = \"Segundo Titular\"\norganization = \"Ombrelin Teste\"\n");

  const AppResult made =
      tool(APP_CERTTOOL, {"--generate-request", "--load-privkey", object_url(*cert, "private"),
                          "--template", tmpl, "--outfile", request});
  ASSERT_EQ(made.status, 0) << made.output;
  EXPECT_EQ(service.requests().size(), 2u);  // one signature request, one status query

  const AppResult verified = run_app({APP_OPENSSL, "req", "-verify", "-noout", "-in", request});
  EXPECT_EQ(verified.status, 0) << verified.output;
  EXPECT_NE(verified.output.find("verify OK"), std::string::npos) << verified.output;
  const AppResult key = run_app({APP_OPENSSL, "req", "-pubkey", "-noout", "-in", request});
  EXPECT_EQ(key.output, read_file(write_public_key_pem(*cert, owner.work())));
}

// gnutls-cli authenticates with the token's key to a loopback TLS 1.3
// server that demands a client certificate of the test CA; the server's
// page shows the certificate it saw.
TEST_F(GnuTls, GnutlsCliAuthenticatesWithTheTokensKeyOverTls13) {
  SigningService service(owner.accepting_service());
  const ClientAuthServer server(owner.ca_file(), "-tls1_3");

  // gnutls-cli ends at the end of its input: the request, then a pause for
  // the page to come back.
  const AppResult client = run_app(
      {"sh", "-c",
       "{ printf 'GET / HTTP/1.0\\r\\n\\r\\n'; sleep 5; } | \"$1\" --provider \"$2\" "
       "--x509keyfile \"$3\" --x509certfile \"$4\" --x509cafile \"$5\" -p \"$6\" "
       "--priority NORMAL:-VERS-ALL:+VERS-TLS1.3 tes.ombrelin.test",
       "sh", APP_GNUTLS_CLI, OMBRELIN_FASTPOLL_MODULE_PATH, object_url(*cert, "private"),
       cert_pem, test_pki("staging-root.crt"), std::to_string(server.port())});
  EXPECT_EQ(client.status, 0) << client.output << server.output();
  EXPECT_NE(client.output.find("Client certificate\n"), std::string::npos) << client.output;
  EXPECT_NE(client.output.find(testcerts::to_pem(der_cert(cert->der).get())), std::string::npos)
      << client.output;
  const std::vector<RecordedRequest> requests = service.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().bytes.rfind("POST /lumavault-api/api/v2/", 0), 0u);
}

}  // namespace
