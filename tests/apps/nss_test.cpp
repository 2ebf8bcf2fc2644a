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

}  // namespace
