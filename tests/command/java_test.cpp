// Java through the installed SunPKCS11 configuration, with the commands
// the README gives: keytool lists the token's key and certificate, and
// jarsigner signs a jar through the token in a way that both Java and
// OpenSSL verify against the test CA.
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

TEST_F(Java, JarsignerSignsThroughTheToken) {
  SigningService service(owner.accepting_service());
  const std::string content = owner.work() / "conteudo";
  const std::string jar = owner.work() / "contrato.jar";
  const std::string signed_jar = owner.work() / "contrato-assinado.jar";
  run_app({"mkdir", "-p", content});
  write_file(content + "/contrato.txt", "Contrato de teste\n");
  const AppResult packed = run_app({JAR, "cf", jar, "-C", content, "contrato.txt"});
  ASSERT_EQ(packed.status, 0) << packed.output;

  auto sign = with_token(JARSIGNER);
  sign.insert(sign.end(), {"-signedjar", signed_jar, jar, cert->label});
  const AppResult signed_result = run_app(sign);
  ASSERT_EQ(signed_result.status, 0) << signed_result.output;
  EXPECT_EQ(service.requests().size(), 2u);  // the signature request, one status query

  // Java's own providers check it: the token's are not asked to verify.
  const AppResult verified = run_app({JARSIGNER, "-verify", "-certs", signed_jar});
  EXPECT_EQ(verified.status, 0) << verified.output;
  EXPECT_NE(verified.output.find("jar verified."), std::string::npos) << verified.output;

  // And OpenSSL: the signature block over the signature file, chained to
  // the test CA.
  const std::string unpacked = owner.work() / "assinado";
  const AppResult checked = run_app(
      {"sh", "-c",
       "mkdir -p \"$1\" && cd \"$1\" && \"$2\" xf \"$3\" && "
       "\"$4\" cms -verify -inform DER -in META-INF/*.RSA -content META-INF/*.SF -binary "
       "-CAfile \"$5\" -purpose any -out /dev/null",
       "sh", unpacked, JAR, signed_jar, APP_OPENSSL, owner.ca_file()});
  EXPECT_EQ(checked.status, 0) << checked.output;
}

}  // namespace
