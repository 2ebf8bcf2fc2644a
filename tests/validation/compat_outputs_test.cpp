// In the compatible profile: the SHA-2 digests are computed for real, and
// every output buffer that is too small learns the length it needs.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "operations.h"
#include "support/temp_home.h"

namespace {

using Bytes = std::vector<CK_BYTE>;

// EVP_MAX_MD_SIZE fits every digest; the buffer is then cut to the length EVP_Digest reports, for
// example 32 for SHA256.
Bytes openssl_digest(const char* md, const Bytes& data) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_get_digestbyname(md),
                       nullptr),
            1);
  out.resize(len);
  return out;
}

class CompatOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    home.write_config("perfil", "compat\n");
    m.initialize();
    m.open_session();
  }
  // home is declared before m, so it is built first and destroyed last; the module is therefore
  // created while the temporary HOME is in place.
  TempHome home;
  Module m;
};

struct DigestCase {
  CK_MECHANISM_TYPE type;
  const char* md;
};

const DigestCase kDigests[] = {
    {CKM_SHA_1, "SHA1"},     {CKM_SHA224, "SHA224"}, {CKM_SHA256, "SHA256"},
    {CKM_SHA384, "SHA384"}, {CKM_SHA512, "SHA512"},
};

// Single-part and in parts, each through a length query and a short buffer
// first, which learns the digest's length and digests nothing twice.
TEST_F(CompatOutputs, DigestsAreTheHashOfTheData) {
  Bytes data(3000);
  // Byte i is i*7 kept to its low 8 bits. For example, byte 40 is 280 mod 256 = 24, so every value
  // occurs across the 3000 bytes.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<CK_BYTE>(i * 7);
  for (const DigestCase& c : kDigests) {
    SCOPED_TRACE(c.md);
    const Bytes expected = openssl_digest(c.md, data);
    CK_MECHANISM mechanism = {c.type, nullptr, 0};

    ASSERT_EQ(m->C_DigestInit(1, &mechanism), CKR_OK);
    CK_ULONG len = 0;
    // A null output pointer is only a length query: it answers CKR_OK with the length and leaves
    // the operation open, so the same C_Digest can be called again.
    ASSERT_EQ(m->C_Digest(1, data.data(), data.size(), nullptr, &len), CKR_OK);
    EXPECT_EQ(len, expected.size());
    // One byte short, for example 19 for SHA-1 or 63 for SHA-512, so the next call must fail and
    // still report the full length.
    Bytes out(expected.size() - 1);
    len = out.size();
    ASSERT_EQ(m->C_Digest(1, data.data(), data.size(), out.data(), &len), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, expected.size());
    out.resize(len);
    ASSERT_EQ(m->C_Digest(1, data.data(), data.size(), out.data(), &len), CKR_OK);
    EXPECT_EQ(out, expected);

    ASSERT_EQ(m->C_DigestInit(1, &mechanism), CKR_OK);
    // The split of 1000 + 2000 covers the same 3000 bytes, so the result must equal the
    // single-part digest.
    ASSERT_EQ(m->C_DigestUpdate(1, data.data(), 1000), CKR_OK);
    ASSERT_EQ(m->C_DigestUpdate(1, data.data() + 1000, 2000), CKR_OK);
    // Four bytes is below every digest length in kDigests; the shortest is SHA-1 at 20.
    out.assign(4, 0);
    len = out.size();
    ASSERT_EQ(m->C_DigestFinal(1, out.data(), &len), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, expected.size());
    out.resize(len);
    ASSERT_EQ(m->C_DigestFinal(1, out.data(), &len), CKR_OK);
    EXPECT_EQ(out, expected);
    // A successful C_DigestFinal ends the operation, so a third call finds nothing started.
    EXPECT_EQ(m->C_DigestFinal(1, out.data(), &len), CKR_OPERATION_NOT_INITIALIZED);
  }
}

// The strict profile digests with SHA-1 alone.
TEST(StrictDigests, OnlySha1) {
  // No perfil file is written here, so the module runs without the compat setting. SHA-1 is left
  // out of the loop because it stays allowed.
  TempHome home;
  Module m;
  m.initialize();
  m.open_session();
  for (CK_MECHANISM_TYPE type : {CKM_SHA224, CKM_SHA256, CKM_SHA384, CKM_SHA512}) {
    CK_MECHANISM mechanism = {type, nullptr, 0};
    EXPECT_EQ(m->C_DigestInit(1, &mechanism), CKR_MECHANISM_INVALID);
  }
}

// A short buffer answers CKR_BUFFER_TOO_SMALL, leaves the operation where
// it was and sets the length needed; a retry with that length succeeds.
TEST_F(CompatOutputs, ShortBuffersLearnTheLengthNeeded) {
  const Bytes data = {0x41, 0x42, 0x43, 0x44};
  struct Case {
    const char* name;
    int operation;
    CK_ULONG needed;
    CK_RV (*call)(CK_FUNCTION_LIST*, const Bytes&, CK_BYTE_PTR, CK_ULONG_PTR);
  };
  // Each case gives the operation code that enter() sets up, which observe() must still report
  // after the short-buffer call, and the output length the call needs. The lambda adapts each
  // function's signature to one shape.
  const Case cases[] = {
      {"C_Encrypt", 2, 4,
       [](CK_FUNCTION_LIST* f, const Bytes& d, CK_BYTE_PTR o, CK_ULONG_PTR l) {
         return f->C_Encrypt(1, const_cast<CK_BYTE*>(d.data()), d.size(), o, l);
       }},
      {"C_DecryptUpdate", 3, 4,
       [](CK_FUNCTION_LIST* f, const Bytes& d, CK_BYTE_PTR o, CK_ULONG_PTR l) {
         return f->C_DecryptUpdate(1, const_cast<CK_BYTE*>(d.data()), d.size(), o, l);
       }},
      {"C_SignEncryptUpdate", 11, 4,
       [](CK_FUNCTION_LIST* f, const Bytes& d, CK_BYTE_PTR o, CK_ULONG_PTR l) {
         return f->C_SignEncryptUpdate(1, const_cast<CK_BYTE*>(d.data()), d.size(), o, l);
       }},
      {"C_SignFinal (dual)", 11, 10,
       [](CK_FUNCTION_LIST* f, const Bytes&, CK_BYTE_PTR o, CK_ULONG_PTR l) {
         return f->C_SignFinal(1, o, l);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    enter(m, c.operation);
    Bytes out(c.needed);
    // One less than needed, for example 3 for the 4 bytes that C_Encrypt needs.
    CK_ULONG len = c.needed - 1;
    EXPECT_EQ(c.call(m.table(), data, out.data(), &len), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, c.needed);
    // The operation must still be the one entered, so the retry below finds it in place.
    EXPECT_EQ(observe(m), c.operation);
    EXPECT_EQ(c.call(m.table(), data, out.data(), &len), CKR_OK);
    // Closing the session ends this case's operation before the next case enters its own.
    ASSERT_EQ(m->C_CloseSession(1), CKR_OK);
  }

  CK_MECHANISM wrap = {CKM_RSA_PKCS, nullptr, 0};
  CK_BYTE wrapped[10];
  CK_ULONG len = 9;
  // The wrapped output needs 10 bytes, so 9 fails and reports 10, and the retry with that length
  // succeeds.
  EXPECT_EQ(m->C_WrapKey(1, &wrap, 3, 2, wrapped, &len), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(len, 10u);
  EXPECT_EQ(m->C_WrapKey(1, &wrap, 3, 2, wrapped, &len), CKR_OK);
}

}  // namespace
