// The hash-and-sign mechanisms of the compatible profile: the module hashes
// the data, single-part or in parts, and asks the service for exactly what
// CKM_RSA_PKCS (the DigestInfo) or CKM_RSA_PKCS_PSS (the digest) would ask
// for; the signatures verify over the message with OpenSSL. The strict
// profile knows none of them.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "sign/sign_support.h"

namespace {

struct HashSign {
  const char* name;
  CK_MECHANISM_TYPE mechanism;
  const char* shown;  // as the strict profile logs it
  CK_MECHANISM_TYPE hash;
  CK_RSA_PKCS_MGF_TYPE mgf;
  const EVP_MD* (*md)();
  bool pss;
};

const HashSign kHashSigns[] = {
    {"SHA1-RSA-PKCS", CKM_SHA1_RSA_PKCS, "0x6", CKM_SHA_1, CKG_MGF1_SHA1, EVP_sha1, false},
    {"SHA224-RSA-PKCS", CKM_SHA224_RSA_PKCS, "0x46", CKM_SHA224, CKG_MGF1_SHA224, EVP_sha224, false},
    {"SHA256-RSA-PKCS", CKM_SHA256_RSA_PKCS, "0x40", CKM_SHA256, CKG_MGF1_SHA256, EVP_sha256, false},
    {"SHA384-RSA-PKCS", CKM_SHA384_RSA_PKCS, "0x41", CKM_SHA384, CKG_MGF1_SHA384, EVP_sha384, false},
    {"SHA512-RSA-PKCS", CKM_SHA512_RSA_PKCS, "0x42", CKM_SHA512, CKG_MGF1_SHA512, EVP_sha512, false},
    {"SHA1-RSA-PKCS-PSS", CKM_SHA1_RSA_PKCS_PSS, "0xe", CKM_SHA_1, CKG_MGF1_SHA1, EVP_sha1, true},
    {"SHA224-RSA-PKCS-PSS", CKM_SHA224_RSA_PKCS_PSS, "0x47", CKM_SHA224, CKG_MGF1_SHA224, EVP_sha224,
     true},
    {"SHA256-RSA-PKCS-PSS", CKM_SHA256_RSA_PKCS_PSS, "0x43", CKM_SHA256, CKG_MGF1_SHA256, EVP_sha256,
     true},
    {"SHA384-RSA-PKCS-PSS", CKM_SHA384_RSA_PKCS_PSS, "0x44", CKM_SHA384, CKG_MGF1_SHA384, EVP_sha384,
     true},
    {"SHA512-RSA-PKCS-PSS", CKM_SHA512_RSA_PKCS_PSS, "0x45", CKM_SHA512, CKG_MGF1_SHA512, EVP_sha512,
     true},
};

ServiceOptions accepting_service(int times) {
  return signing(R"({"post": [{"json": {"id": 57}, "times": )" + std::to_string(times) +
                 R"(}], "status": [{"json": {"status": "ACEITO"}, "sign": true, "times": )" +
                 std::to_string(times) + "}]}");
}

std::string digest_of(const std::string& data, const EVP_MD* md) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(data.data(), data.size(), out, &size, md, nullptr);
  return std::string(reinterpret_cast<char*>(out), size);
}

// The DER DigestInfo, as OpenSSL encodes it.
std::string digest_info_of(const std::string& digest, const EVP_MD* md) {
  std::unique_ptr<X509_SIG, decltype(&X509_SIG_free)> sig(X509_SIG_new(), X509_SIG_free);
  X509_ALGOR* algorithm = nullptr;
  ASN1_OCTET_STRING* value = nullptr;
  X509_SIG_getm(sig.get(), &algorithm, &value);
  X509_ALGOR_set0(algorithm, OBJ_nid2obj(EVP_MD_get_type(md)), V_ASN1_NULL, nullptr);
  ASN1_OCTET_STRING_set(value, reinterpret_cast<const unsigned char*>(digest.data()),
                        static_cast<int>(digest.size()));
  unsigned char* der = nullptr;
  const int size = i2d_X509_SIG(sig.get(), &der);
  std::string out(reinterpret_cast<char*>(der), size > 0 ? size : 0);
  OPENSSL_free(der);
  return out;
}

// Each mechanism, single-part and in parts, over more than the 64 KiB that
// bound data signed as given: both requests are byte for byte the one that
// CKM_RSA_PKCS or CKM_RSA_PKCS_PSS makes for the DigestInfo or the digest,
// and both signatures verify over the message.
TEST(HashSign, EveryMechanismSignsTheMessage) {
  const std::string data = test_data(70000);
  for (const HashSign& h : kHashSigns) {
    SCOPED_TRACE(h.name);
    SignSetup s(SignProfile::kCompat);
    SigningService service(accepting_service(3));
    const std::size_t digest_len = EVP_MD_get_size(h.md());
    CK_RSA_PKCS_PSS_PARAMS pss{h.hash, h.mgf, digest_len};
    CK_RSA_PKCS_PSS_PARAMS* params = h.pss ? &pss : nullptr;
    const int salt = h.pss ? static_cast<int>(digest_len) : -1;

    ASSERT_EQ(s.sign_init(h.mechanism, params), CKR_OK);
    EXPECT_EQ(s.sign(data), CKR_OK);
    EXPECT_EQ(s.length, 256u);
    EXPECT_TRUE(verifies_message(data, s.signature, h.md(), salt));

    ASSERT_EQ(s.sign_init(h.mechanism, params), CKR_OK);
    ASSERT_EQ(s.update(parts_of(data, {1, 4095, 65536})), CKR_OK);
    EXPECT_EQ(s.final(), CKR_OK);
    EXPECT_EQ(s.length, 256u);
    EXPECT_TRUE(verifies_message(data, s.signature, h.md(), salt));

    const std::string digest = digest_of(data, h.md());
    ASSERT_EQ(s.sign_init(h.pss ? CKM_RSA_PKCS_PSS : CKM_RSA_PKCS, params), CKR_OK);
    EXPECT_EQ(s.sign(h.pss ? digest : digest_info_of(digest, h.md())), CKR_OK);

    const auto posts = requests_of(service, "POST ");
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0].bytes, posts[2].bytes);
    EXPECT_EQ(posts[1].bytes, posts[2].bytes);
    EXPECT_EQ(split_request(posts[0].bytes).head.rfind(h.pss ? "POST /lumavault-api/api/v2/" :
                                                               "POST /lumavault-api/api/drivers/",
                                                       0),
              0u);
    EXPECT_EQ(s.messages(), std::vector<std::string>{});
  }
}

// An empty message has a digest too: C_SignFinal with no part signs it.
TEST(HashSign, EmptyMessageInParts) {
  SignSetup s(SignProfile::kCompat);
  SigningService service(accepting_service(1));
  ASSERT_EQ(s.sign_init(CKM_SHA256_RSA_PKCS), CKR_OK);
  EXPECT_EQ(s.final(), CKR_OK);
  EXPECT_TRUE(verifies_message("", s.signature, EVP_sha256()));
}

// RSA-PSS parameters must name the mechanism's own hash and its MGF1; the
// salt is the caller's. A refused C_SignInit starts nothing.
TEST(HashSign, PssParametersOfTheMechanism) {
  const struct {
    const char* name;
    CK_MECHANISM_TYPE mechanism;
    CK_RSA_PKCS_PSS_PARAMS pss;
    CK_ULONG length;
    bool given;
    CK_RV rv;
  } cases[] = {
      {"as the mechanism", CKM_SHA256_RSA_PKCS_PSS, {CKM_SHA256, CKG_MGF1_SHA256, 32}, 24, true,
       CKR_OK},
      {"any salt", CKM_SHA256_RSA_PKCS_PSS, {CKM_SHA256, CKG_MGF1_SHA256, 0}, 24, true, CKR_OK},
      {"other hash", CKM_SHA256_RSA_PKCS_PSS, {CKM_SHA_1, CKG_MGF1_SHA256, 32}, 24, true,
       CKR_MECHANISM_PARAM_INVALID},
      {"other MGF", CKM_SHA256_RSA_PKCS_PSS, {CKM_SHA256, CKG_MGF1_SHA1, 32}, 24, true,
       CKR_MECHANISM_PARAM_INVALID},
      {"both of another hash", CKM_SHA512_RSA_PKCS_PSS, {CKM_SHA384, CKG_MGF1_SHA384, 48}, 24, true,
       CKR_MECHANISM_PARAM_INVALID},
      {"no parameters", CKM_SHA384_RSA_PKCS_PSS, {}, 0, false, CKR_MECHANISM_PARAM_INVALID},
      {"short parameters", CKM_SHA384_RSA_PKCS_PSS, {CKM_SHA384, CKG_MGF1_SHA384, 48}, 16, true,
       CKR_MECHANISM_PARAM_INVALID},
      {"parameters to PKCS #1 v1.5", CKM_SHA256_RSA_PKCS, {CKM_SHA256, CKG_MGF1_SHA256, 32}, 24,
       true, CKR_MECHANISM_PARAM_INVALID},
  };
  SignSetup s(SignProfile::kCompat);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CK_RSA_PKCS_PSS_PARAMS pss = c.pss;
    CK_MECHANISM mechanism{c.mechanism, c.given ? &pss : nullptr, c.length};
    EXPECT_EQ(s.module->C_SignInit(1, &mechanism, kKeyHandle), c.rv);
    CK_ULONG length = 0;
    EXPECT_EQ(s.module->C_SignFinal(1, nullptr, &length),
              c.rv == CKR_OK ? CKR_OK : CKR_OPERATION_NOT_INITIALIZED);
    ASSERT_EQ(s.module->C_CloseSession(1), CKR_OK);
  }
  EXPECT_EQ(s.messages(), std::vector<std::string>{});
}

// The strict profile refuses every one of them, with its log line.
TEST(HashSign, StrictProfileKnowsNone) {
  SignSetup s(SignProfile::kStrict);
  std::vector<std::string> expected;
  for (const HashSign& h : kHashSigns) {
    SCOPED_TRACE(h.name);
    CK_RSA_PKCS_PSS_PARAMS pss{h.hash, h.mgf, 20};
    EXPECT_EQ(s.sign_init(h.mechanism, h.pss ? &pss : nullptr), CKR_MECHANISM_INVALID);
    expected.push_back(std::string("Mecanismo invalido: ") + h.shown);
  }
  EXPECT_EQ(s.messages(), expected);
  CK_ULONG length = 0;
  EXPECT_EQ(s.module->C_SignFinal(1, nullptr, &length), CKR_OPERATION_NOT_INITIALIZED);
}

// Lengths before anything is sent: a length query answers 256 and a short
// buffer tells the length needed, both keeping the operation; a signature
// that comes back longer than the buffer tells its own length.
TEST(HashSign, LengthsInTheCompatibleProfile) {
  const std::string data = test_data(100);
  for (const bool in_parts : {false, true}) {
    SCOPED_TRACE(in_parts ? "C_SignFinal" : "C_Sign");
    SignSetup s(SignProfile::kCompat);
    const std::string too_long = base64(std::string(257, 'x'));
    SigningService service(signing(
        R"({"post": [{"json": {"id": 57}, "times": 2}], "status": [{"json": {"status": "ACEITO"},)"
        R"( "sign": true}, {"json": {"status": "ACEITO", "desafioAssinado": ")" +
        too_long + "\"}}]}"));
    auto start = [&] {
      ASSERT_EQ(s.sign_init(CKM_SHA256_RSA_PKCS), CKR_OK);
      if (in_parts) {
        ASSERT_EQ(s.update(parts_of(data, {10, 90})), CKR_OK);
      }
    };
    auto sign = [&](CK_ULONG capacity) { return in_parts ? s.final(capacity) : s.sign(data, capacity); };

    start();
    std::string copy = data;
    CK_ULONG length = 3;
    EXPECT_EQ(in_parts ? s.module->C_SignFinal(1, nullptr, &length)
                       : s.module->C_Sign(1, reinterpret_cast<CK_BYTE*>(copy.data()), copy.size(),
                                          nullptr, &length),
              CKR_OK);
    EXPECT_EQ(length, 256u);
    EXPECT_EQ(sign(255), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(s.length, 256u);
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(sign(256), CKR_OK);
    EXPECT_TRUE(verifies_message(data, s.signature, EVP_sha256()));

    start();
    EXPECT_EQ(sign(256), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(s.length, 257u);
    EXPECT_EQ(s.signature, std::string(256, '\xEE'));
  }
}

// Joined to an encryption, a hash-and-sign mechanism is validation-only
// like any signature there: the fixed value, nothing sent.
TEST(HashSign, JoinedToAnEncryptionKeepsTheFixedValue) {
  SignSetup s(SignProfile::kCompat);
  CK_MECHANISM encrypt{CKM_RSA_PKCS, nullptr, 0};
  ASSERT_EQ(s.module->C_EncryptInit(1, &encrypt, 3), CKR_OK);
  ASSERT_EQ(s.sign_init(CKM_SHA256_RSA_PKCS), CKR_OK);
  CK_BYTE part[3] = {0x41, 0x42, 0x43}, out[3];
  CK_ULONG out_len = sizeof out;
  ASSERT_EQ(s.module->C_SignEncryptUpdate(1, part, 3, out, &out_len), CKR_OK);
  EXPECT_EQ(s.module->C_SignUpdate(1, part, 3), CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_EQ(s.final(9), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(s.length, 10u);
  EXPECT_EQ(s.final(), CKR_OK);
  EXPECT_EQ(s.signature, std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10));
  CK_ULONG length = 0;
  EXPECT_EQ(s.module->C_EncryptFinal(1, nullptr, &length), CKR_OK);  // the encryption goes on
}

}  // namespace
