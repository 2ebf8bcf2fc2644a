// OpenSC's pkcs11-tool signs through the module with CKM_RSA_PKCS and
// CKM_RSA_PKCS_PSS against the test signing service, and openssl verifies
// the signatures against the certificate.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <string>

#include "sign/sign_support.h"
#include "support/test_certs.h"

namespace {

// Returns the raw binary digest, not hex, because both the PSS input file and the file openssl
// verifies hold the bare bytes; its size comes from EVP_Digest, 32 for SHA-256.
std::string sha256(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), size);
}

TEST(Pkcs11ToolSign, SignaturesVerifyWithOpenssl) {
  const std::string document = "Documento de teste\n";
  // Computed once from the document: the PSS case signs it as is, the RSA-PKCS case signs it
  // behind the DigestInfo prefix, and both cases verify against it.
  const std::string digest = sha256(document);
  // What applications give CKM_RSA_PKCS to sign: the DER DigestInfo.
  const std::string digest_info =
      std::string("\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20", 19) +
      digest;
  // Each case pairs the pkcs11-tool mechanism arguments and the bytes it signs with the openssl
  // options that check that padding. The salt length of 32 equals the SHA-256 digest length.
  const struct {
    const char* name;
    const char* tool_args;
    std::string input;
    const char* verify_args;
  } cases[] = {
      {"RSA-PKCS", "-m RSA-PKCS", digest_info, "-pkeyopt digest:sha256"},
      {"RSA-PKCS-PSS", "-m RSA-PKCS-PSS --hash-algorithm SHA256 --mgf MGF1-SHA256", digest,
       "-pkeyopt rsa_padding_mode:pss -pkeyopt digest:sha256 -pkeyopt rsa_mgf1_md:sha256 "
       "-pkeyopt rsa_pss_saltlen:32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh home, notifier and service in each case, so the request and notification counts
    // start from zero.
    TempHome home;
    FakeNotifySend notify;
    put_user_certificate(home);
    // The script answers the signature POST with id 57, then gives the status queries two waiting
    // answers before the accepted one.
    SigningService service(signing(
        R"({"post": [{"json": {"id": 57}}], "status": [)" + waiting(2) + "," + accepted() + "]}"));
    const std::string in = home.home() + "/in";
    const std::string sig = home.home() + "/sig";
    write_file(in, c.input);
    write_file(home.home() + "/digest", digest);

    int status = -1;
    const std::string signed_out =
        run_shell(std::string(TOOL_ENV) + PKCS11_TOOL + " --module " + OMBRELIN_FASTPOLL_MODULE_PATH +
                " --sign --id 0500000000000000 " + c.tool_args + " -i " + in + " -o " + sig,
            status);
    ASSERT_EQ(status, 0) << signed_out;
    // 256 bytes is the length of a signature from a 2048-bit RSA key.
    EXPECT_EQ(read_file(sig).size(), 256u);
    // Three GETs: one for each scripted status answer, two waiting and then the accepted one.
    EXPECT_EQ(requests_of(service, "GET ").size(), 3u);
    EXPECT_EQ(notify.calls().size(), 1u);

    // pkeyutl checks the signature against already-hashed input, so -in is the digest file rather
    // than the document, and -certin takes the public key from the user certificate.
    const std::string verified =
        run_shell("openssl pkeyutl -verify -certin -inkey " + test_pki("user.pem") + " " +
                c.verify_args + " -in " + home.home() + "/digest -sigfile " + sig,
            status);
    EXPECT_EQ(status, 0) << verified;
    EXPECT_EQ(verified, "Signature Verified Successfully\n");
  }
}

}  // namespace
