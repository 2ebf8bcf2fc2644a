// OpenSSL through libp11's PKCS #11 engine (Debian's libengine-pkcs11-
// openssl): a pkcs11: URL with the token's label names the token's private
// key, for openssl's own commands, for a TLS client authenticating with it
// and for curl. libp11 builds an RSA key from the private-key object's
// modulus and public exponent, which the token answers in the compatible
// profile only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/app_support.h"

namespace {

const std::string kPssPost = "POST /lumavault-api/api/v2/drivers/assinatura ";
const std::string kPkcs1Post = "POST /lumavault-api/api/drivers/assinatura ";

class OpenSslEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    owner.issue(12, "A1B", "RADIZ RERAV");
    owner.issue(4711, "C511223344556677", "Segundo Titular");
    cert = &owner.certs().front();
    cert_pem = write_cert_pem(*cert, owner.work());
  }

  // openssl (or another program) with the engine's module set to ours.
  AppResult with_engine(const std::vector<std::string>& argv) const {
    return run_app(argv, {std::string("PKCS11_MODULE_PATH=") + OMBRELIN_FASTPOLL_MODULE_PATH});
  }

  size_t posts(const SigningService& service, const std::string& request_line) const {
    size_t n = 0;
    for (const RecordedRequest& r : service.requests()) n += r.bytes.rfind(request_line, 0) == 0;
    return n;
  }

  TokenOwner owner;
  const TokenCert* cert = nullptr;
  std::string cert_pem;
};

// PKCS #1 v1.5 and PSS signatures by URL, each checked by openssl against
// the certificate and made through the service with the mechanism that
// padding asks for.
TEST_F(OpenSslEngine, SignsByUrlAndOpensslVerifiesAgainstTheCertificate) {
  owner.compat_profile();
  SigningService service(owner.accepting_service());
  const std::string data = owner.work() / "contrato.txt";
  const std::string digest_file = owner.work() / "contrato.sha256";
  write_file(data, "Contrato de teste\n");
  write_file(digest_file, digest("SHA256", read_file(data)));
  const std::string public_key = write_public_key_pem(*cert, owner.work());
  const std::string key = object_url(*cert, "private");
  const std::string sig = owner.work() / "sig";
  const std::vector<std::string> pss = {"-pkeyopt", "rsa_padding_mode:pss", "-pkeyopt",
                                        "rsa_pss_saltlen:32", "-pkeyopt", "rsa_mgf1_md:sha256"};

  struct Case {
    const char* name;
    std::vector<std::string> sign;
    std::vector<std::string> verify;
    const std::string& request_line;
  };
  const auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<std::string> pkeyutl_sign = {APP_OPENSSL, "pkeyutl", "-engine", "pkcs11",
                                                 "-keyform", "engine", "-sign", "-inkey", key,
                                                 "-in", digest_file, "-out", sig,
                                                 "-pkeyopt", "digest:sha256"};
  const std::vector<std::string> pkeyutl_verify = {
      APP_OPENSSL, "pkeyutl", "-verify", "-certin", "-inkey", cert_pem, "-in", digest_file,
      "-sigfile", sig, "-pkeyopt", "digest:sha256"};
  const Case cases[] = {
      {"pkeyutl PKCS #1 v1.5", pkeyutl_sign, pkeyutl_verify, kPkcs1Post},
      {"pkeyutl PSS", plus(pkeyutl_sign, pss), plus(pkeyutl_verify, pss), kPssPost},
      {"dgst -sign",
       {APP_OPENSSL, "dgst", "-sha256", "-engine", "pkcs11", "-keyform", "engine", "-sign", key,
        "-out", sig, data},
       {APP_OPENSSL, "dgst", "-sha256", "-verify", public_key, "-signature", sig, data},
       kPkcs1Post},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = posts(service, c.request_line);
    write_file(sig, "");
    const AppResult signed_data = with_engine(c.sign);
    ASSERT_EQ(signed_data.status, 0) << signed_data.output;
    EXPECT_EQ(read_file(sig).size(), 256u);
    EXPECT_EQ(posts(service, c.request_line), before + 1);
    const AppResult verified = run_app(c.verify);
    EXPECT_EQ(verified.status, 0) << verified.output;
    // "Verified OK" (dgst), "Signature Verified Successfully" (pkeyutl)
    EXPECT_NE(verified.output.find("Verified"), std::string::npos) << verified.output;
  }
}

// A TLS client authenticates with the token's key to a loopback server
// that demands a client certificate issued by the test CA; the page the
// server sends back shows the certificate it saw. TLS 1.3 allows only
// RSA-PSS for the handshake signature.
TEST_F(OpenSslEngine, TlsClientsAuthenticateWithTheTokensKey) {
  owner.compat_profile();
  SigningService service(owner.accepting_service());
  const std::string key = object_url(*cert, "private");
  const std::string request = owner.work() / "request";
  write_file(request, "GET / HTTP/1.0\r\n\r\n");

  struct Case {
    const char* name;
    const char* version;  // s_server's option
    bool curl;
  };
  for (const Case& c : {Case{"s_client, TLS 1.2", "-tls1_2", false},
                        Case{"s_client, TLS 1.3", "-tls1_3", false},
                        Case{"curl, TLS 1.3", "-tls1_3", true}}) {
    SCOPED_TRACE(c.name);
#ifdef OMBRELIN_SANITIZED
    // curl links p11-kit (through GnuTLS), and with the ASan runtime
    // preloaded it deadlocks at exit on glibc's locale lock as p11-kit's own
    // clients do (see p11kit_test.cpp). The plain suite runs it.
    if (c.curl) continue;
#endif
    const ClientAuthServer server(owner.ca_file(), c.version);
    const size_t pss_before = posts(service, kPssPost);
    const std::string host = "tes.ombrelin.test:" + std::to_string(server.port());
    const AppResult client =
        c.curl ? with_engine({APP_CURL, "--silent", "--show-error", "--engine", "pkcs11",
                              "--key-type", "ENG", "--key", key, "--cert", cert_pem, "--cacert",
                              test_pki("staging-root.crt"), server.url()})
               : with_engine({"sh", "-c",
                              "\"$1\" s_client -connect \"$2\" -engine pkcs11 -keyform engine "
                              "-key \"$3\" -cert \"$4\" -ign_eof < \"$5\"",
                              "sh", APP_OPENSSL, host, key, cert_pem, request});
    EXPECT_EQ(client.status, 0) << client.output << server.output();
    // s_server's page: the client certificate it verified, in PEM.
    EXPECT_NE(client.output.find("Client certificate\n"), std::string::npos) << client.output;
    EXPECT_NE(client.output.find(testcerts::to_pem(der_cert(cert->der).get())), std::string::npos)
        << client.output;
    if (std::string(c.version) == "-tls1_3") {
      EXPECT_EQ(posts(service, kPssPost), pss_before + 1);
    }
  }
}

// Expected failure, kept so that it flips when the behaviour changes: with
// the profile off the token answers as it always has. libp11 builds an RSA
// key from the private-key object and needs its public exponent:
// C_GetAttributeValue(0x8000000C, {CKA_PUBLIC_EXPONENT}) answers
// CKR_ATTRIBUTE_TYPE_INVALID, and the search for a public key with the same
// modulus, C_FindObjectsInit({CKA_CLASS = CKO_PUBLIC_KEY, CKA_MODULUS}),
// answers CKR_ATTRIBUTE_TYPE_INVALID too. libp11 0.4.12 then reads
// CKA_CLASS of handle 0 and crashes inside the engine while loading the
// key, before anything is signed.
TEST_F(OpenSslEngine, ExpectedFailureSignWithoutTheCompatibleProfile) {
  SigningService service(owner.accepting_service());
  const std::string data = owner.work() / "data.txt";
  const std::string signature = owner.work() / "data.sig";
  write_file(data, "Contrato de teste\n");
  const AppResult signed_data =
      with_engine({APP_OPENSSL, "dgst", "-sha256", "-engine", "pkcs11", "-keyform", "engine",
                   "-sign", "pkcs11:id=%0c%00%00%00%00%00%00%00;type=private", "-out", signature,
                   data});

  EXPECT_NE(signed_data.status, 0) << signed_data.output;
  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(pkcs1_recover(cert->der, read_file(signature)).empty());
  EXPECT_NE(owner.home().log().find("Tipo de atributo nao tratado em C_FindObjectsInit:    0x120"),
            std::string::npos)
      << owner.home().log();
}

}  // namespace
