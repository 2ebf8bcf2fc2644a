// Java through the installed SunPKCS11 configuration, with the commands
// the README gives: keytool lists the token's key and certificate, and
// jarsigner signs a jar through the token in a way that both Java and
// OpenSSL verify against the test CA. With the compatible profile on, a
// Java program signs with SHA256withRSA (the token hashing, in parts) and
// RSASSA-PSS.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "apps/app_support.h"

namespace {

// The fingerprint as keytool prints it: "AB:CD:...".
std::string fingerprint(const std::string& der) {
  std::string out;
  for (char c : hex(digest("SHA256", der))) {
    if (!out.empty() && out.size() % 3 == 2) out += ':';
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

class Java : public ::testing::Test {
 protected:
  void SetUp() override {
    cert = &owner.issue(12, "A1B", "RADIZ RERAV");
    config = installed.prefix / "share/ombrelin/ombrelin-sunpkcs11.cfg";
  }

  // A Java tool with the token's key store, as the README gives it.
  std::vector<std::string> with_token(const char* tool) const {
    return {tool, "-keystore", "NONE", "-storetype", "PKCS11", "-providerClass",
            "sun.security.pkcs11.SunPKCS11", "-providerArg", config, "-protected"};
  }

  TokenOwner owner;
  InstalledModule installed;
  const TokenCert* cert = nullptr;
  std::string config;
};

TEST_F(Java, InstalledConfigurationNamesTheInstalledLibrary) {
  EXPECT_NE(read_file(config).find("\nlibrary = " + installed.library + "\n"), std::string::npos)
      << read_file(config);
}

TEST_F(Java, KeytoolListsTheTokensKeyWithItsCertificate) {
  const AppResult listed = run_app([&] {
    auto args = with_token(KEYTOOL);
    args.push_back("-list");
    return args;
  }());
  ASSERT_EQ(listed.status, 0) << listed.output;
  EXPECT_NE(listed.output.find("Your keystore contains 1 entry"), std::string::npos)
      << listed.output;
  EXPECT_NE(listed.output.find(cert->label + ", PrivateKeyEntry,"), std::string::npos)
      << listed.output;
  EXPECT_NE(listed.output.find("(SHA-256): " + fingerprint(cert->der)), std::string::npos)
      << listed.output;
}

// In the strict profile jarsigner signs with CKM_RSA_PKCS over the
// DigestInfo it made; in the compatible one with CKM_SHA256_RSA_PKCS over
// the signature file in parts, or, asked for RSASSA-PSS, with
// CKM_RSA_PKCS_PSS over the digest.
TEST_F(Java, JarsignerSignsThroughTheToken) {
  SigningService service(owner.accepting_service());
  const std::string content = owner.work() / "conteudo";
  const std::string jar = owner.work() / "contrato.jar";
  run_app({"mkdir", "-p", content});
  write_file(content + "/contrato.txt", "Contrato de teste\n");
  const AppResult packed = run_app({JAR, "cf", jar, "-C", content, "contrato.txt"});
  ASSERT_EQ(packed.status, 0) << packed.output;

  const struct {
    const char* name;
    bool compat;
    std::vector<std::string> options;
    const char* request_line;
  } cases[] = {
      {"strict", false, {}, "POST /lumavault-api/api/drivers/"},
      {"compatible", true, {}, "POST /lumavault-api/api/drivers/"},
      {"compatible, RSASSA-PSS", true, {"-sigalg", "RSASSA-PSS"},
       "POST /lumavault-api/api/v2/drivers/"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.compat) owner.compat_profile();
    const size_t before = service.requests().size();
    const std::string signed_jar = owner.work() / ("assinado-" + std::to_string(++n) + ".jar");
    auto sign = with_token(JARSIGNER);
    sign.insert(sign.end(), c.options.begin(), c.options.end());
    sign.insert(sign.end(), {"-signedjar", signed_jar, jar, cert->label});
    const AppResult signed_result = run_app(sign);
    ASSERT_EQ(signed_result.status, 0) << signed_result.output;
    const std::vector<RecordedRequest> requests = service.requests();
    ASSERT_EQ(requests.size(), before + 2) << "the signature request, one status query";
    EXPECT_EQ(requests[before].bytes.rfind(c.request_line, 0), 0u) << requests[before].bytes;

    // Java's own providers check it: the token's are not asked to verify.
    const AppResult verified = run_app({JARSIGNER, "-verify", "-certs", signed_jar});
    EXPECT_EQ(verified.status, 0) << verified.output;
    EXPECT_NE(verified.output.find("jar verified."), std::string::npos) << verified.output;

    // And OpenSSL: the signature block over the signature file, chained to
    // the test CA.
    const std::string unpacked = owner.work() / ("assinado-" + std::to_string(n));
    const AppResult checked = run_app(
        {"sh", "-c",
         "mkdir -p \"$1\" && cd \"$1\" && \"$2\" xf \"$3\" && "
         "\"$4\" cms -verify -inform DER -in META-INF/*.RSA -content META-INF/*.SF -binary "
         "-CAfile \"$5\" -purpose any -out /dev/null",
         "sh", unpacked, JAR, signed_jar, APP_OPENSSL, owner.ca_file()});
    EXPECT_EQ(checked.status, 0) << checked.output;
  }
}

// tests/command/TokenSignatures.java, compiled here, signs a file larger
// than one part with each algorithm through the token and verifies the
// signatures with Java's own provider; the test checks them once more with
// OpenSSL against the certificate.
TEST_F(Java, CompatibleProfileSignsSha256WithRsaAndRsassaPss) {
  owner.compat_profile();
  SigningService service(owner.accepting_service());
  const AppResult compiled = run_app({JAVAC, "-d", owner.work().path(), TOKEN_SIGNATURES_JAVA});
  ASSERT_EQ(compiled.status, 0) << compiled.output;
  std::string data;
  for (int i = 0; data.size() < 100 * 1024; ++i) data += "linha " + std::to_string(i) + "\n";
  write_file(owner.work() / "dados", data);

  const AppResult signed_data = run_app({JAVA, "-cp", owner.work().path(), "TokenSignatures",
                                         config, cert->label, owner.work() / "dados",
                                         owner.work().path()});
  EXPECT_EQ(signed_data.status, 0) << signed_data.output;
  EXPECT_EQ(signed_data.output,
            "SHA256withRSA SunPKCS11-Ombrelin verified\n"
            "RSASSA-PSS SunPKCS11-Ombrelin verified\n");
  EXPECT_EQ(service.requests().size(), 4u);  // per signature: the request, one status query

  EXPECT_EQ(hex(pkcs1_recover(cert->der, read_file(owner.work() / "SHA256withRSA.sig"))),
            hex(sha256_digest_info(data)));
  EXPECT_TRUE(pss_verifies(cert->der, digest("SHA256", data),
                           read_file(owner.work() / "RSASSA-PSS.sig"), "SHA256", 32));
}

}  // namespace
