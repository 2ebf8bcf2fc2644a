// p11-kit clients find the token by the module file that cmake --install
// wrote: GnuTLS's p11tool and certtool, which name the token and its
// objects by PKCS #11 URL, and NSS loading p11-kit-proxy as browsers can.
// p11-kit reads a user's configuration only for users other than root, so
// the clients run unprivileged with a configuration of their own that
// loads this module alone.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "apps/app_support.h"

namespace {

namespace fs = std::filesystem;

// The token label's 32 bytes as p11-kit compares them: "Ombrelin" and 24
// zero bytes.
std::string padded_label() {
  std::string out = "Ombrelin";
  for (int i = 0; i < 24; ++i) out += "%00";
  return out;
}

const char* const kHex = "0123456789ABCDEF";

std::string percent(unsigned char c) { return {'%', kHex[c >> 4], kHex[c & 15]}; }

// CKA_ID of certificate number n in a URL: 8 bytes, host order.
std::string url_id(unsigned long n) {
  std::string out;
  for (int i = 0; i < 8; ++i, n >>= 8) out += percent(n & 0xFF);
  return out;
}

// A label in a URL, escaped as p11tool prints it.
std::string url_text(const std::string& text) {
  std::string out;
  for (unsigned char c : text)
    out += std::isalnum(c) || c == '-' || c == '.' || c == '_' ? std::string(1, c) : percent(c);
  return out;
}

class P11Kit : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef OMBRELIN_SANITIZED
    // A sanitized module needs the ASan runtime preloaded into the client,
    // and with it preloaded p11-kit's own clients deadlock on glibc's locale
    // lock at exit (p11-kit list-modules, p11tool on a failed export), with
    // no module configured at all. The plain suite runs these; pkcs11-tool
    // and NSS drive the sanitized module.
    GTEST_SKIP() << "p11-kit clients hang at exit with the ASan runtime preloaded";
#endif
    owner.issue(12, "A1B", "RADIZ RERAV");
    owner.issue(4711, "C511223344556677", "Segundo Titular");
    fs::create_directories(config / "pkcs11/modules");
    write_file(config / "pkcs11/pkcs11.conf", "user-config: only\n");
    fs::copy_file(installed.module_file, config / "pkcs11/modules/ombrelin.module");
    open_to_all(config.path());
    open_to_all(owner.home().home());
    open_to_all(owner.work().path());
  }

  AppResult client(const char* program, const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_app_unprivileged(argv, {"XDG_CONFIG_HOME=" + config.path()});
  }
  AppResult p11tool(const std::vector<std::string>& args) const {
    return client(APP_P11TOOL, args);
  }

  // The URL p11tool prints for the token, read from its token list.
  std::string token_url() const {
    const AppResult tokens = p11tool({"--list-tokens"});
    std::smatch match;
    static const std::regex url("\tURL: (pkcs11:[^\n]*)\n");
    return std::regex_search(tokens.output, match, url) ? match[1].str() : "";
  }

  TokenOwner owner;
  InstalledModule installed;
  TempDir config;
};

TEST_F(P11Kit, FindsTheTokenThroughTheInstalledModuleFile) {
  const AppResult modules = client(APP_P11_KIT, {"list-modules"});
  EXPECT_EQ(modules.status, 0) << modules.output;
  EXPECT_NE(modules.output.find("ombrelin: " + installed.library + "\n"), std::string::npos)
      << modules.output;

  const AppResult tokens = p11tool({"--list-tokens"});
  EXPECT_EQ(tokens.status, 0) << tokens.output;
  EXPECT_EQ(occurrences(tokens.output, "\tURL: "), 1u) << tokens.output;
  for (const std::string line :
       {"\tLabel: Ombrelin\n", "\tType: Hardware token\n", "\tManufacturer: TARVEN\n",
        "\tModel: TARVEN Ombrelin\n", "\tSerial: 1\n"}) {
    EXPECT_NE(tokens.output.find(line), std::string::npos) << line << tokens.output;
  }
  EXPECT_NE(tokens.output.find("\tModule: " + installed.library + "\n"), std::string::npos)
      << tokens.output;
  const std::string url = token_url();
  const std::string label = "token=" + padded_label();
  ASSERT_GE(url.size(), label.size()) << url;
  EXPECT_EQ(url.substr(url.size() - label.size()), label);
}

TEST_F(P11Kit, P11toolListsEveryObjectOfTheTokenUrlAndExportsEachCertificate) {
  const std::string token = token_url();
  ASSERT_FALSE(token.empty());

  const AppResult all = p11tool({"--list-all", token});
  EXPECT_EQ(all.status, 0) << all.output;
  EXPECT_EQ(occurrences(all.output, "\tURL: "), 2 * owner.certs().size()) << all.output;
  for (const TokenCert& c : owner.certs()) {
    SCOPED_TRACE(c.label);
    const std::string id = url_id(c.number);
    for (const char* type : {"cert", "private"}) {
      const std::string object_url =
          "\tURL: " + token + ";id=" + id + ";object=" + url_text(c.label) + ";type=" + type + "\n";
      EXPECT_NE(all.output.find(object_url), std::string::npos) << object_url << all.output;
    }
    EXPECT_NE(all.output.find("\tType: X.509 Certificate\n\tLabel: " + c.label + "\n"),
              std::string::npos)
        << all.output;
    EXPECT_NE(all.output.find("\tType: Private key\n\tLabel: " + c.label + "\n"), std::string::npos)
        << all.output;

    const std::string out = owner.work() / ("export-" + std::to_string(c.number) + ".der");
    const AppResult exported =
        p11tool({"--export", token + ";id=" + id + ";type=cert", "--outder", "--outfile", out});
    EXPECT_EQ(exported.status, 0) << exported.output;
    EXPECT_TRUE(read_file(out) == c.der) << read_file(out).size() << " bytes exported";
  }

  const AppResult certs = p11tool({"--list-all-certs", token});
  EXPECT_EQ(occurrences(certs.output, "\tType: X.509 Certificate\n"), owner.certs().size());
  const AppResult keys = p11tool({"--list-privkeys", token});
  EXPECT_EQ(occurrences(keys.output, "\tType: Private key\n"), owner.certs().size());
}

// Expected failure, kept so that it flips when the behaviour changes: a
// URL that names the object by its label alone makes GnuTLS search with
// CKA_LABEL in the template, and the module refuses a search by label:
// C_FindObjectsInit({CKA_CLASS, CKA_CERTIFICATE_TYPE, CKA_LABEL}) answers
// CKR_ATTRIBUTE_TYPE_INVALID. URLs with the ID, as p11tool lists them,
// work.
TEST_F(P11Kit, ExpectedFailureP11toolExportByLabelAlone) {
  const TokenCert& c = owner.certs().front();
  const AppResult exported =
      p11tool({"--export", "pkcs11:object=%282587%29%20RADIZ%20RERAV;type=cert", "--outder"});
  EXPECT_NE(exported.status, 0) << exported.output;
  EXPECT_NE(exported.output.find("The requested data were not available"), std::string::npos)
      << exported.output;
  EXPECT_EQ(exported.output.find(c.der), std::string::npos);
  EXPECT_NE(owner.home().log().find("Tipo de atributo nao tratado em C_FindObjectsInit:      0x3"),
            std::string::npos)
      << owner.home().log();
}

// GnuTLS signs with the token's key named by URL: certtool makes a detached
// PKCS #7 signature with the certificate p11tool exported from the token,
// and OpenSSL verifies it against the test CA.
TEST_F(P11Kit, CerttoolSignsThroughTheTokenAndTheSignatureVerifies) {
  const TokenCert& signer = owner.certs().back();
  SigningService service(owner.accepting_service());
  const std::string object = token_url() + ";id=" + url_id(signer.number);
  const std::string cert = owner.work() / "signer.pem";
  const std::string content = owner.work() / "contrato.txt";
  const std::string cms = owner.work() / "contrato.p7s";
  write_file(content, "Contrato de teste\n");
  open_to_all(owner.work().path());

  const AppResult exported = p11tool({"--export", object + ";type=cert", "--outfile", cert});
  ASSERT_EQ(exported.status, 0) << exported.output;
  const AppResult signed_data = client(
      APP_CERTTOOL, {"--p7-sign", "--p7-detached", "--load-privkey", object + ";type=private",
                     "--load-certificate", cert, "--infile", content, "--outfile", cms});
  ASSERT_EQ(signed_data.status, 0) << signed_data.output;
  EXPECT_EQ(service.requests().size(), 2u);  // one signature request, one status query

  const std::string signer_file = owner.work() / "verified-signer.pem";
  const AppResult verified = run_app(
      {APP_OPENSSL, "cms", "-verify", "-inform", "PEM", "-in", cms, "-content", content, "-binary",
       "-CAfile", owner.ca_file(), "-purpose", "any", "-signer", signer_file, "-out", "/dev/null"});
  EXPECT_EQ(verified.status, 0) << verified.output;
  EXPECT_EQ(read_file(signer_file), testcerts::to_pem(der_cert(signer.der).get()));
}

// NSS with p11-kit-proxy, as a browser set up to load every p11-kit module
// through it, lists the token's certificates.
TEST_F(P11Kit, NssThroughP11KitProxyListsTheCertificates) {
  const std::string db = "sql:" + owner.work().path();
  ASSERT_EQ(client(APP_CERTUTIL, {"-N", "-d", db, "--empty-password"}).status, 0);
  const AppResult added = client(
      APP_MODUTIL, {"-dbdir", db, "-add", "p11-kit-proxy", "-libfile", P11KIT_PROXY, "-force"});
  ASSERT_EQ(added.status, 0) << added.output;
  const AppResult listing = client(APP_CERTUTIL, {"-L", "-h", "all", "-d", db});
  EXPECT_EQ(listing.status, 0) << listing.output;
  EXPECT_EQ(occurrences(listing.output, "\nOmbrelin:"), owner.certs().size()) << listing.output;
  for (const TokenCert& c : owner.certs())
    EXPECT_NE(listing.output.find("\nOmbrelin:" + c.label + " "), std::string::npos)
        << listing.output;
}

// Expected failure, kept so that it flips when the behaviour changes:
// p11tool --test-sign checks the signature with the public key it reads
// from the private-key object, C_GetAttributeValue(0x80001267,
// {CKA_MODULUS, CKA_PUBLIC_EXPONENT}), and the module answers
// CKR_ATTRIBUTE_TYPE_INVALID for CKA_PUBLIC_EXPONENT. p11tool stops there,
// before signing anything.
TEST_F(P11Kit, ExpectedFailureP11toolTestSign) {
  SigningService service(owner.accepting_service());
  const AppResult tested =
      p11tool({"--test-sign",
               token_url() + ";id=" + url_id(owner.certs().back().number) + ";type=private"});
  EXPECT_NE(tested.status, 0) << tested.output;
  EXPECT_NE(tested.output.find("Cannot import public key: PKCS #11 error."), std::string::npos)
      << tested.output;
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
