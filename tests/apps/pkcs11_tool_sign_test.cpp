// OpenSC's pkcs11-tool signs with both of the token's mechanisms through
// the test signing service, and the signatures verify with the
// certificate's public key.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "apps/app_support.h"

namespace {

AppResult tool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {APP_PKCS11_TOOL, "--module", OMBRELIN_MODULE_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_app(argv);
}

struct SignCase {
  const char* name;
  std::vector<std::string> mechanism;
  const char* pss_digest;  // null: RSA PKCS #1 v1.5 over the data as given
  int salt;
};

// PSS takes the digest as its data; the salt is the digest's length, as
// applications ask for it.
const SignCase kSignCases[] = {
    {"RSA-PKCS", {"-m", "RSA-PKCS"}, nullptr, 0},
    {"RSA-PKCS-PSS SHA-256",
     {"-m", "RSA-PKCS-PSS", "--hash-algorithm", "SHA256", "--mgf", "MGF1-SHA256", "--salt-len",
      "32"},
     "SHA256",
     32},
    {"RSA-PKCS-PSS SHA-384",
     {"-m", "RSA-PKCS-PSS", "--hash-algorithm", "SHA384", "--mgf", "MGF1-SHA384", "--salt-len",
      "48"},
     "SHA384",
     48},
};

// Signs with the key of the second certificate, so that a signature that
// verifies with its certificate also shows the key handle reached the
// service as the right certificate number.
TEST(Pkcs11Tool, SignsWithBothMechanismsAndTheSignaturesVerify) {
  TokenOwner owner;
  owner.issue(12, "A1B", "RADIZ RERAV");
  const TokenCert& signer = owner.issue(4711, "C511223344556677", "Segundo Titular");
  SigningService service(owner.accepting_service());
  const std::string message = "Contrato de teste\n";

  for (const SignCase& c : kSignCases) {
    SCOPED_TRACE(c.name);
    const std::string data = c.pss_digest ? digest(c.pss_digest, message) : message;
    const std::string in = owner.work() / "in.bin";
    const std::string out = owner.work() / "signature.bin";
    write_file(in, data);
    std::vector<std::string> args = {"--sign", "--id", "6712000000000000", "-i", in, "-o", out};
    args.insert(args.end(), c.mechanism.begin(), c.mechanism.end());
    const AppResult signed_data = tool(args);
    EXPECT_EQ(signed_data.status, 0) << signed_data.output;

    const std::string signature = read_file(out);
    EXPECT_EQ(signature.size(), 256u);
    if (c.pss_digest) {
      EXPECT_TRUE(pss_verifies(signer.der, data, signature, c.pss_digest, c.salt));
    } else {
      EXPECT_EQ(pkcs1_recover(signer.der, signature), data);
    }
  }
  EXPECT_EQ(service.requests().size(), 2 * std::size(kSignCases));  // a request and a query each
}

}  // namespace
