// The test signing service itself, as the sign operation will use it: a
// signature request posted the way the module posts one, then a status
// query whose accepted reply carries a signature that verifies with the
// certificate's public key.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <string>
#include <vector>

#include "remote/openssl_ptr.h"
#include "remote/reply_reader.h"
#include "remote/service_settings.h"
#include "remote/status_query.h"
#include "remote/tls_channel.h"
#include "support/signing_service.h"
#include "support/temp_home.h"

namespace {

// The host used to connect, in the Host header, and in the status query.
constexpr const char* kHost = "prod.ombrelin.test";

// EVP_EncodeBlock writes 4 characters per 3 input bytes, rounded up, plus a NUL. Example: 51 bytes
// need 68 characters in a 69-byte buffer, and the resize to n drops the NUL.
std::string base64(const std::string& data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(data.data()),
                                static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// EVP_DecodeBlock counts padded groups as 3 bytes each, so one byte per trailing '=' is removed.
// Example: a 256-byte signature is 344 characters ending in "==", which decode to 258 bytes, minus
// 2 gives 256.
std::string unbase64(const std::string& text) {
  std::string out(3 * (text.size() / 4), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return "";
  out.resize(static_cast<std::size_t>(n) - (text.size() - text.find_last_not_of('=') - 1));
  return out;
}

std::string post_request(const char* path, const std::string& body) {
  return std::string("POST ") + path + " HTTP/1.1\r\nHost: " + kHost +
         "\r\nContent-Type: application/json\r\nX-LUMAVAULT-UUID: maq\r\n"
         "x-app-version: 2.1.5\r\nx-app-so: LINUX_64\r\nConnection: close\r\n"
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body + "\r\n";
}

// data_size is the length of the challenge to sign. In the PSS cases it equals the digest's
// length, because EVP_PKEY_verify with a signature digest checks a digest of that size.
struct SignCase {
  const char* name;
  const char* path;
  std::string extra_members;  // PSS members of the request body
  const char* sign;           // the status reply's "sign" member
  const EVP_MD* md;           // null: PKCS #1 v1.5
  int salt_length;
  std::size_t data_size;
};

void PrintTo(const SignCase& c, std::ostream* os) { *os << c.name; }

// The PKCS #1 case posts to the first path, the PSS cases to the v2 path. PSS_SALT_LEN_MD makes
// the salt as long as the SHA-256 digest (32 bytes). In the plain PSS case, the status reply's
// "sign" member gives a salt of 20.
const SignCase kSignCases[] = {
    {"Pkcs1", "/lumavault-api/api/drivers/assinatura", "", "true", nullptr, 0, 51},
    {"PssSaltAsLongAsDigest", "/lumavault-api/api/v2/drivers/assinatura",
     R"(,"algoritmoHash":"SHA2_256","tipoPadding":"PSS_SALT_LEN_MD")", "true", EVP_sha256(), 32, 32},
    {"PssSaltAsTold", "/lumavault-api/api/v2/drivers/assinatura",
     R"(,"algoritmoHash":"SHA1","tipoPadding":"PSS")", R"({"saltlen": 20})", EVP_sha1(), 20, 20},
};

// Checks against the public key of the test user certificate. In PSS mode the signature digest,
// the MGF1 digest and an exact salt length must all match, so a different salt fails. Only
// EVP_PKEY_verify's result decides the answer.
bool verifies(const SignCase& c, const std::string& data, const std::string& signature) {
  BioPtr pem(BIO_new_file(test_pki("user.pem").c_str(), "r"), BIO_free_all);
  X509Ptr cert(PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr), X509_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(X509_get_pubkey(cert.get()), EVP_PKEY_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
  EVP_PKEY_verify_init(ctx.get());
  if (c.md == nullptr) {
    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
  } else {
    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PSS_PADDING);
    EVP_PKEY_CTX_set_signature_md(ctx.get(), c.md);
    EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), c.md);
    EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), c.salt_length);
  }
  return EVP_PKEY_verify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                         signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                         data.size()) == 1;
}

class ServiceSigns : public testing::TestWithParam<SignCase> {};

TEST_P(ServiceSigns, AcceptedSignatureVerifies) {
  const SignCase& c = GetParam();
  TempHome home;
  // The post reply returns id 57 and the update header. The status reply reports ACEITO, and its
  // sign member tells the service to sign the challenge. keys[5] maps the body's certificadoId 5
  // to the key file.
  ServiceOptions options = replying(
      std::string(R"({"post": [{"json": {"id": 57}, "headers": [["x-app-update-available", "true"]]}],)"
                  R"( "status": [{"json": {"status": "ACEITO"}, "sign": )") +
      c.sign + "}]}");
  options.keys[5] = test_pki("user.key");
  SigningService service(options);

  std::string data;
  // The bytes i*7+1 give each case a fixed challenge that varies by position.
  for (std::size_t i = 0; i < c.data_size; ++i) data += static_cast<char>(i * 7 + 1);
  const std::string post = post_request(
      c.path, R"({"certificadoId":5,"desafio":")" + base64(data) +
                  R"(","pid":"4242","executavel":"tester")" + c.extra_members + "}");
  TlsChannel channel;
  ASSERT_TRUE(conectar(channel, kHost, service_settings::kPort));
  std::string body;
  std::vector<std::string> lines;
  ASSERT_TRUE(lerResposta(channel.channel.get(), post, body,
                          [&](const std::string& line) { lines.push_back(line); }));
  EXPECT_EQ(body, R"({"id":57})");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "x-app-update-available: true\r\n"), lines.end());

  rapidjson::Document status;
  // A separate connection asks for id 57, the id the post reply returned.
  status.Parse(lerDesafio(57, kHost, service_settings::kPort, "maq").c_str());
  ASSERT_TRUE(status.IsObject());
  EXPECT_STREQ(status["status"].GetString(), "ACEITO");
  const std::string signature = unbase64(status["desafioAssinado"].GetString());
  // An RSA signature is as long as the modulus, so 256 bytes means a 2048-bit key.
  EXPECT_EQ(signature.size(), 256u);
  EXPECT_TRUE(verifies(c, data, signature));

  const auto requests = service.requests();
  // Two requests: the post, then the status query.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].bytes, post);  // the trailing CR LF included
}

INSTANTIATE_TEST_SUITE_P(Cases, ServiceSigns, testing::ValuesIn(kSignCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
