// NSS, as Firefox, Thunderbird and LibreOffice use it: the module added to a
// fresh NSS database with modutil, its certificates listed by certutil, and
// a CMS signature made by cmsutil through the token that verifies with the
// test CA.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/app_support.h"

namespace {

class Nss : public ::testing::Test {
 protected:
  void SetUp() override {
    owner.issue(12, "A1B", "RADIZ RERAV");
    owner.issue(4711, "C511223344556677", "Segundo Titular");
    const AppResult created = nss(APP_CERTUTIL, {"-N", "--empty-password"});
    ASSERT_EQ(created.status, 0) << created.output;
    const AppResult added =
        nss(APP_MODUTIL, {"-add", "ombrelin", "-libfile", OMBRELIN_MODULE_PATH, "-force"});
    ASSERT_EQ(added.status, 0) << added.output;
  }

  // Runs an NSS tool on the test's database.
  AppResult nss(const char* tool, std::vector<std::string> args) const {
    const std::string db = "sql:" + owner.work().path();
    args.insert(args.begin(), {tool, std::string(tool) == APP_MODUTIL ? "-dbdir" : "-d", db});
    return run_app(args);
  }

  static std::string nickname(const TokenCert& c) { return "Ombrelin:" + c.label; }

  TokenOwner owner;
};

TEST_F(Nss, ModutilShowsTheTokenAndCertutilListsEveryCertificate) {
  const AppResult modules = nss(APP_MODUTIL, {"-list", "ombrelin"});
  EXPECT_EQ(modules.status, 0) << modules.output;
  EXPECT_NE(modules.output.find(std::string("Library file: ") + OMBRELIN_MODULE_PATH + "\n"),
            std::string::npos)
      << modules.output;
  EXPECT_NE(modules.output.find("Token Name: Ombrelin "), std::string::npos) << modules.output;

  const AppResult listing = nss(APP_CERTUTIL, {"-L", "-h", "all"});
  EXPECT_EQ(listing.status, 0) << listing.output;
  EXPECT_EQ(occurrences(listing.output, "\nOmbrelin:"), owner.certs().size()) << listing.output;
  for (const TokenCert& c : owner.certs()) {
    SCOPED_TRACE(c.label);
    EXPECT_NE(listing.output.find("\n" + nickname(c) + " "), std::string::npos) << listing.output;
    const std::string out = owner.work() / "cert.der";
    const AppResult read = nss(APP_CERTUTIL, {"-L", "-n", nickname(c), "-r", "-o", out});
    EXPECT_EQ(read.status, 0) << read.output;
    EXPECT_TRUE(read_file(out) == c.der) << read_file(out).size() << " bytes read";
  }
}

// cmsutil signs with CKM_RSA_PKCS over the DigestInfo it makes itself. The
// signature is detached, verified by OpenSSL against the test CA and by NSS
// with the CA trusted; NSS needs "-Y NONE" for a certificate issued for
// signing only.
TEST_F(Nss, CmsSignatureMadeThroughTheTokenVerifies) {
  const TokenCert& signer = owner.certs().back();
  SigningService service(owner.accepting_service());
  const std::string content = owner.work() / "contrato.txt";
  const std::string cms = owner.work() / "contrato.p7s";
  write_file(content, "Contrato de teste\n");

  const AppResult signed_data = nss(APP_CMSUTIL, {"-S", "-T", "-N", nickname(signer), "-Y", "NONE",
                                                  "-H", "SHA256", "-i", content, "-o", cms});
  ASSERT_EQ(signed_data.status, 0) << signed_data.output;
  ASSERT_EQ(service.requests().size(), 2u);  // one signature request, one status query

  const std::string signer_file = owner.work() / "signer.pem";
  const AppResult verified = run_app(
      {APP_OPENSSL, "cms", "-verify", "-inform", "DER", "-in", cms, "-content", content, "-binary",
       "-CAfile", owner.ca_file(), "-purpose", "any", "-signer", signer_file, "-out", "/dev/null"});
  EXPECT_EQ(verified.status, 0) << verified.output;
  EXPECT_EQ(read_file(signer_file), testcerts::to_pem(der_cert(signer.der).get()));

  const AppResult trusted =
      nss(APP_CERTUTIL, {"-A", "-n", "AC Teste", "-t", "C,C,C", "-a", "-i", owner.ca_file()});
  ASSERT_EQ(trusted.status, 0) << trusted.output;
  const AppResult decoded = nss(APP_CMSUTIL, {"-D", "-i", cms, "-c", content, "-u", "4"});
  EXPECT_EQ(decoded.status, 0) << decoded.output;

  // The same check on other content fails: the verification above means
  // something.
  write_file(content, "Contrato alterado\n");
  EXPECT_NE(nss(APP_CMSUTIL, {"-D", "-i", cms, "-c", content, "-u", "4"}).status, 0);
}

}  // namespace
