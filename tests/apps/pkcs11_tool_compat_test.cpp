// OpenSC's pkcs11-tool with the hash-and-sign mechanisms of the compatible
// profile, on a file larger than the buffer pkcs11-tool reads its input
// in: it then signs in parts (C_SignUpdate for each chunk, C_SignFinal),
// the module hashing the parts and the service signing the digest.
// openssl verifies the signatures against the certificate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/app_support.h"

namespace {

TEST(Pkcs11ToolCompat, HashAndSignInPartsVerifiesWithOpenssl) {
  TokenOwner owner;
  const TokenCert& cert = owner.issue(12, "A1B", "RADIZ RERAV");
  owner.compat_profile();
  SigningService service(owner.accepting_service());
  const std::string public_key = write_public_key_pem(cert, owner.work());
  const std::string data = owner.work() / "dados";
  const std::string sig = owner.work() / "sig";
  std::string content;
  for (int i = 0; content.size() < 100 * 1024; ++i) content += "linha " + std::to_string(i) + "\n";
  write_file(data, content);

  const struct {
    const char* name;
    std::vector<std::string> tool_args;
    std::vector<std::string> verify_args;
    const char* request_line;
  } cases[] = {
      {"SHA256-RSA-PKCS", {"-m", "SHA256-RSA-PKCS"}, {}, "POST /lumavault-api/api/drivers/"},
      {"SHA256-RSA-PKCS-PSS",
       // The mechanism names the hash: pkcs11-tool takes --hash-algorithm
       // for RSA-PKCS-PSS alone.
       {"-m", "SHA256-RSA-PKCS-PSS", "--mgf", "MGF1-SHA256", "--salt-len", "32"},
       {"-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:32", "-sigopt",
        "rsa_mgf1_md:sha256"},
       "POST /lumavault-api/api/v2/drivers/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = service.requests().size();
    write_file(sig, "");
    std::vector<std::string> sign = {APP_PKCS11_TOOL, "--module", OMBRELIN_FASTPOLL_MODULE_PATH,
                                     "--sign", "--id", "0c00000000000000"};
    sign.insert(sign.end(), c.tool_args.begin(), c.tool_args.end());
    sign.insert(sign.end(), {"-i", data, "-o", sig});
    const AppResult signed_data = run_app(sign);
    ASSERT_EQ(signed_data.status, 0) << signed_data.output;
    EXPECT_EQ(read_file(sig).size(), 256u);
    const std::vector<RecordedRequest> requests = service.requests();
    ASSERT_EQ(requests.size(), before + 2) << "one signature request, one status query";
    EXPECT_EQ(requests[before].bytes.rfind(c.request_line, 0), 0u) << requests[before].bytes;

    std::vector<std::string> verify = {APP_OPENSSL, "dgst", "-sha256", "-verify", public_key,
                                       "-signature", sig};
    verify.insert(verify.end(), c.verify_args.begin(), c.verify_args.end());
    verify.push_back(data);
    const AppResult verified = run_app(verify);
    EXPECT_EQ(verified.status, 0) << verified.output;
    EXPECT_EQ(verified.output, "Verified OK\n");
  }
}

}  // namespace
