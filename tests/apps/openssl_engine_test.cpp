// OpenSSL through libp11's PKCS #11 engine: a pkcs11: URI names the
// token's private key.
#include <gtest/gtest.h>

#include <string>

#include "apps/app_support.h"

namespace {

// Expected failure, kept so that it flips when the behaviour changes.
// libp11 builds an RSA key from the private-key object and needs its public
// exponent: C_GetAttributeValue(0x8000000C, {CKA_PUBLIC_EXPONENT}) answers
// CKR_ATTRIBUTE_TYPE_INVALID, and the search for a public key with the same
// modulus, C_FindObjectsInit({CKA_CLASS = CKO_PUBLIC_KEY, CKA_MODULUS}),
// answers CKR_ATTRIBUTE_TYPE_INVALID too. libp11 0.4.12 then reads
// CKA_CLASS of handle 0 and crashes inside the engine while loading the
// key, before anything is signed.
TEST(OpenSslEngine, ExpectedFailureSignWithPkcs11Uri) {
  TokenOwner owner;
  const TokenCert& c = owner.issue(12, "A1B", "RADIZ RERAV");
  SigningService service(owner.accepting_service());

  const std::string data = owner.work() / "data.txt";
  const std::string signature = owner.work() / "data.sig";
  write_file(data, "Contrato de teste\n");
  const AppResult signed_data =
      run_app({APP_OPENSSL, "dgst", "-sha256", "-engine", "pkcs11", "-keyform", "engine", "-sign",
               "pkcs11:id=%0c%00%00%00%00%00%00%00;type=private", "-out", signature, data},
              {std::string("PKCS11_MODULE_PATH=") + OMBRELIN_MODULE_PATH});

  EXPECT_NE(signed_data.status, 0) << signed_data.output;
  EXPECT_TRUE(service.requests().empty());
  const std::string digest_info = pkcs1_recover(c.der, read_file(signature));
  EXPECT_TRUE(digest_info.empty());
  EXPECT_NE(owner.home().log().find("Tipo de atributo nao tratado em C_FindObjectsInit:    0x120"),
            std::string::npos)
      << owner.home().log();
}

}  // namespace
