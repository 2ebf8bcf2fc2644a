// The outputs byte for byte, and the two-call output convention:
// NULL output gives the length only, a short buffer answers
// CKR_BUFFER_TOO_SMALL with the caller's length and the operation left as
// they were, enough room writes and moves the operation on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "operations.h"
#include "sha1.h"

namespace {

using Bytes = std::vector<CK_BYTE>;

const Bytes kSignature = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
constexpr CK_BYTE kCanary = 0xEE;

class Outputs : public ::testing::Test {
 protected:
  void SetUp() override {
    m.initialize();
    m.open_session();
  }
  Module m;
};

using Transform = CK_RV (*)(CK_FUNCTION_LIST*, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR);

struct TransformCase {
  const char* name;
  int operation;
  Transform call;
  int after;  // operation once the output is written
};

#define TRANSFORM(fn) \
  [](CK_FUNCTION_LIST* f, CK_BYTE_PTR i, CK_ULONG il, CK_BYTE_PTR o, CK_ULONG_PTR ol) { \
    return f->fn(1, i, il, o, ol);                                                    \
  }

const TransformCase kTransforms[] = {
    {"C_Encrypt", 2, TRANSFORM(C_Encrypt), 0},
    {"C_EncryptUpdate", 2, TRANSFORM(C_EncryptUpdate), 2},
    {"C_Decrypt", 3, TRANSFORM(C_Decrypt), 0},
    {"C_DecryptUpdate", 3, TRANSFORM(C_DecryptUpdate), 3},
    {"C_VerifyRecover", 8, TRANSFORM(C_VerifyRecover), 0},
    {"C_SignRecover", 6, TRANSFORM(C_SignRecover), 0},
    {"C_DigestEncryptUpdate", 9, TRANSFORM(C_DigestEncryptUpdate), 9},
    {"C_DecryptDigestUpdate", 10, TRANSFORM(C_DecryptDigestUpdate), 10},
    {"C_SignEncryptUpdate", 11, TRANSFORM(C_SignEncryptUpdate), 11},
    {"C_DecryptVerifyUpdate", 12, TRANSFORM(C_DecryptVerifyUpdate), 12},
};

// Every transforming call XORs with 0xAB, writes exactly the input's
// length, and refuses an empty or missing input.
TEST_F(Outputs, EveryTransformIsXorAB) {
  for (const TransformCase& t : kTransforms) {
    SCOPED_TRACE(t.name);
    enter(m, t.operation);
    CK_BYTE in[4] = {0x00, 0xAB, 0xFF, 0x41};
    CK_BYTE out[6] = {kCanary, kCanary, kCanary, kCanary, kCanary, kCanary};
    CK_ULONG len = sizeof out;
    EXPECT_EQ(t.call(m.table(), in, 0, out, &len), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(t.call(m.table(), nullptr, 4, out, &len), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(len, sizeof out);
    ASSERT_EQ(t.call(m.table(), in, 4, out, &len), CKR_OK);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(Bytes(out, out + 6), (Bytes{0xAB, 0x00, 0x54, 0xEA, kCanary, kCanary}));
    EXPECT_EQ(observe(m), t.after);
    ASSERT_EQ(m->C_CloseSession(1), CKR_OK);
  }
}

TEST_F(Outputs, EncryptThenDecryptGivesTheDataBack) {
  CK_BYTE data[3] = {0x41, 0x42, 0x43}, enc[3], dec[3];
  CK_ULONG len = 3;
  enter(m, 2);
  ASSERT_EQ(m->C_Encrypt(1, data, 3, enc, &len), CKR_OK);
  EXPECT_EQ(Bytes(enc, enc + 3), (Bytes{0xEA, 0xE9, 0xE8}));
  enter(m, 3);
  ASSERT_EQ(m->C_Decrypt(1, enc, 3, dec, &len), CKR_OK);
  EXPECT_EQ(Bytes(dec, dec + 3), (Bytes{0x41, 0x42, 0x43}));
  // In place, as some applications call it.
  enter(m, 6);
  CK_BYTE buf[3] = {0x00, 0xAB, 0xFF};
  ASSERT_EQ(m->C_SignRecover(1, buf, 3, buf, &len), CKR_OK);
  EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{0xAB, 0x00, 0x54}));
}

// One row per call with an output: how to bring the module to it, how to
// call it with a given output pointer and length, what it writes and what
// the operation becomes once it has.
struct TwoCall {
  const char* name;
  int operation;
  std::function<CK_RV(CK_FUNCTION_LIST*, CK_BYTE_PTR, CK_ULONG_PTR)> call;
  Bytes value;
  int after;
};

const std::vector<TwoCall>& two_calls() {
  static CK_BYTE in[3] = {0x41, 0x42, 0x43};
  static const std::vector<TwoCall> kRows = {
      {"C_Decrypt", 3, [](auto f, auto o, auto l) { return f->C_Decrypt(1, in, 3, o, l); },
       {0xEA, 0xE9, 0xE8}, 0},
      {"C_Digest", 4, [](auto f, auto o, auto l) { return f->C_Digest(1, in, 3, o, l); },
       sha1_of(Bytes(in, in + 3)), 0},
      // Nothing was digested since C_DigestInit.
      {"C_DigestFinal", 4, [](auto f, auto o, auto l) { return f->C_DigestFinal(1, o, l); },
       sha1_of({}), 0},
      {"C_DigestFinal (dual)", 10,
       [](auto f, auto o, auto l) { return f->C_DigestFinal(1, o, l); }, sha1_of({}), 3},
      // Plain signing's C_SignFinal signs through the service (tests/sign);
      // joined to an encryption it is validation-only.
      {"C_SignFinal (dual)", 11, [](auto f, auto o, auto l) { return f->C_SignFinal(1, o, l); },
       kSignature, 2},
      {"C_WrapKey", 0,
       [](auto f, auto o, auto l) {
         CK_MECHANISM rsa{CKM_RSA_PKCS, nullptr, 0};
         return f->C_WrapKey(1, &rsa, 3, 2, o, l);
       },
       kSignature, 0},
  };
  return kRows;
}

TEST_F(Outputs, TwoCallConvention) {
  for (const TwoCall& t : two_calls()) {
    SCOPED_TRACE(t.name);
    const CK_ULONG need = t.value.size();
    enter(m, t.operation);
    Bytes buf(need + 2, kCanary);

    CK_ULONG len = 12345;
    ASSERT_EQ(t.call(m.table(), nullptr, &len), CKR_OK);
    EXPECT_EQ(len, need);
    EXPECT_EQ(observe(m), t.operation);

    len = need - 1;
    EXPECT_EQ(t.call(m.table(), buf.data(), &len), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, need - 1);
    EXPECT_EQ(buf, Bytes(need + 2, kCanary));
    EXPECT_EQ(observe(m), t.operation);

    EXPECT_EQ(t.call(m.table(), buf.data(), nullptr), CKR_ARGUMENTS_BAD);

    len = need;
    ASSERT_EQ(t.call(m.table(), buf.data(), &len), CKR_OK);
    EXPECT_EQ(len, need);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + need), t.value);
    EXPECT_EQ(buf[need], kCanary);
    EXPECT_EQ(observe(m), t.after);
    ASSERT_EQ(m->C_CloseSession(1), CKR_OK);
  }
}

TEST_F(Outputs, DigestOfTheInput) {
  CK_BYTE big[1000];
  for (size_t i = 0; i < sizeof big; ++i) big[i] = static_cast<CK_BYTE>(i);
  CK_BYTE digest[32];
  CK_ULONG len = sizeof digest;
  enter(m, 4);
  ASSERT_EQ(m->C_Digest(1, big, sizeof big, digest, &len), CKR_OK);
  EXPECT_EQ(len, 20u);
  EXPECT_EQ(Bytes(digest, digest + 20), sha1_of(Bytes(big, big + sizeof big)));
  CK_BYTE one = 0;
  enter(m, 4);
  EXPECT_EQ(m->C_Digest(1, &one, 0, digest, &len), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(m->C_Digest(1, nullptr, 1, digest, &len), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(m->C_DigestUpdate(1, &one, 0), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(m->C_DigestUpdate(1, nullptr, 1), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(m->C_DigestKey(1, 3), CKR_OBJECT_HANDLE_INVALID);
  EXPECT_EQ(m->C_DigestKey(1, 2), CKR_OK);
  EXPECT_EQ(observe(m), 4);
}

// The Finals of a block-less transform write nothing and test no size; a
// NULL output pointer is only a length query.
TEST_F(Outputs, EncryptAndDecryptFinalsHaveNoLastPart) {
  CK_BYTE out[1] = {kCanary};
  CK_ULONG len = 77;
  enter(m, 2);
  ASSERT_EQ(m->C_EncryptFinal(1, nullptr, &len), CKR_OK);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(observe(m), 2);
  EXPECT_EQ(m->C_EncryptFinal(1, out, nullptr), CKR_ARGUMENTS_BAD);
  len = 0;
  ASSERT_EQ(m->C_EncryptFinal(1, out, &len), CKR_OK);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(out[0], kCanary);
  EXPECT_EQ(observe(m), 0);
  enter(m, 12);
  len = 0;
  ASSERT_EQ(m->C_DecryptFinal(1, out, &len), CKR_OK);
  EXPECT_EQ(out[0], kCanary);
  EXPECT_EQ(observe(m), 7);
}

// Only the ten fixed bytes verify; a mismatch keeps the operation, so a
// second try with the right value still succeeds.
TEST_F(Outputs, VerifyAcceptsExactlyTheFixedSignature) {
  CK_BYTE data[1] = {0x41};
  Bytes good = kSignature, wrong = kSignature;
  wrong[9] = 0x0A;
  enter(m, 7);
  EXPECT_EQ(m->C_Verify(1, data, 1, good.data(), 9), CKR_SIGNATURE_LEN_RANGE);
  EXPECT_EQ(m->C_Verify(1, data, 1, good.data(), 11), CKR_SIGNATURE_LEN_RANGE);
  EXPECT_EQ(m->C_Verify(1, data, 1, wrong.data(), 10), CKR_SIGNATURE_INVALID);
  EXPECT_EQ(m->C_Verify(1, data, 0, good.data(), 10), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(m->C_Verify(1, nullptr, 1, good.data(), 10), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(m->C_Verify(1, data, 1, good.data(), 0), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(m->C_VerifyUpdate(1, data, 0), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(m->C_VerifyUpdate(1, nullptr, 1), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(observe(m), 7);
  EXPECT_EQ(m->C_Verify(1, data, 1, good.data(), 10), CKR_OK);
  EXPECT_EQ(observe(m), 0);

  enter(m, 12);
  EXPECT_EQ(m->C_VerifyFinal(1, good.data(), 9), CKR_SIGNATURE_LEN_RANGE);
  EXPECT_EQ(m->C_VerifyFinal(1, wrong.data(), 10), CKR_SIGNATURE_INVALID);
  EXPECT_EQ(m->C_VerifyFinal(1, nullptr, 10), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(m->C_VerifyFinal(1, good.data(), 0), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(observe(m), 12);
  EXPECT_EQ(m->C_VerifyFinal(1, good.data(), 10), CKR_OK);
  EXPECT_EQ(observe(m), 3);
}

// Exactly the asked length is written, and it is no constant: two draws
// differ, and a large one holds every byte value about equally often.
TEST_F(Outputs, RandomBytesAreRandom) {
  Bytes first(40, kCanary), second(40, kCanary);
  ASSERT_EQ(m->C_GenerateRandom(1, first.data(), 32), CKR_OK);
  ASSERT_EQ(m->C_GenerateRandom(1, second.data(), 32), CKR_OK);
  EXPECT_EQ(Bytes(first.begin() + 32, first.end()), Bytes(8, kCanary));
  EXPECT_EQ(Bytes(second.begin() + 32, second.end()), Bytes(8, kCanary));
  EXPECT_NE(first, second);

  CK_BYTE one[2] = {kCanary, kCanary};
  ASSERT_EQ(m->C_GenerateRandom(1, one, 1), CKR_OK);
  EXPECT_EQ(one[1], kCanary);

  Bytes large((1 << 20) + 1, kCanary);
  ASSERT_EQ(m->C_GenerateRandom(1, large.data(), large.size() - 1), CKR_OK);
  EXPECT_EQ(large.back(), kCanary);
  std::vector<size_t> counts(256);
  for (size_t i = 0; i + 1 < large.size(); ++i) ++counts[large[i]];
  // 4096 expected for each value, with a standard deviation of 64.
  for (size_t value = 0; value < counts.size(); ++value) {
    EXPECT_GT(counts[value], 3000u) << "byte " << value;
    EXPECT_LT(counts[value], 5200u) << "byte " << value;
  }
}

}  // namespace
