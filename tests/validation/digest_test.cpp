// CKM_SHA_1 digests are the SHA-1 of the data given, along every path into
// the digest: single-part, updates, the digest side of the dual updates,
// across length queries and short buffers; and the data of one digest never
// reaches the next.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "operations.h"
#include "sha1.h"

namespace {

using Bytes = std::vector<CK_BYTE>;

Bytes pattern(size_t size, CK_BYTE start) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<CK_BYTE>(start + i * 7);
  return bytes;
}

const Bytes kA = pattern(1000, 0x10);
const Bytes kB = {0x41, 0x42, 0x43};
const Bytes kC = pattern(64, 0xF0);

Bytes operator+(Bytes left, const Bytes& right) {
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

Bytes xor_ab(Bytes bytes) {
  for (CK_BYTE& b : bytes) b ^= 0xAB;
  return bytes;
}

// Drives the module through the function table, failing the test on any
// unexpected code.
class Driver {
 public:
  explicit Driver(Module& m) : m_(m) {}

  void init() {
    CK_MECHANISM sha1{CKM_SHA_1, nullptr, 0};
    ASSERT_EQ(m_->C_DigestInit(1, &sha1), CKR_OK);
  }
  void start(Call call) { ASSERT_EQ(perform(m_, call), CKR_OK); }
  void update(Bytes data) { ASSERT_EQ(m_->C_DigestUpdate(1, data.data(), data.size()), CKR_OK); }

  // A length query and a short buffer first, as applications do; they must
  // neither digest the data nor lose what was digested.
  Bytes digest(Bytes data) {
    return two_calls([&](CK_BYTE_PTR out, CK_ULONG_PTR len) {
      return m_->C_Digest(1, data.data(), data.size(), out, len);
    });
  }
  Bytes final() {
    return two_calls([&](CK_BYTE_PTR out, CK_ULONG_PTR len) {
      return m_->C_DigestFinal(1, out, len);
    });
  }

  // The dual updates the same way, in place. Returns what they wrote.
  Bytes digest_encrypt(Bytes data) { return dual(data, m_->C_DigestEncryptUpdate); }
  Bytes decrypt_digest(Bytes data) { return dual(data, m_->C_DecryptDigestUpdate); }

 private:
  using DualUpdate = CK_RV (*)(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR,
                               CK_ULONG_PTR);

  Bytes two_calls(const std::function<CK_RV(CK_BYTE_PTR, CK_ULONG_PTR)>& call) {
    Bytes out(21, 0xEE);
    CK_ULONG len = 0;
    EXPECT_EQ(call(nullptr, &len), CKR_OK);
    EXPECT_EQ(len, 20u);
    len = 19;
    EXPECT_EQ(call(out.data(), &len), CKR_BUFFER_TOO_SMALL);
    len = out.size();
    EXPECT_EQ(call(out.data(), &len), CKR_OK);
    EXPECT_EQ(len, 20u);
    EXPECT_EQ(out.back(), 0xEE);
    out.pop_back();
    return out;
  }

  Bytes dual(Bytes data, DualUpdate fn) {
    CK_ULONG len = 0;
    EXPECT_EQ(fn(1, data.data(), data.size(), nullptr, &len), CKR_OK);
    len = data.size() - 1;
    EXPECT_EQ(fn(1, data.data(), data.size(), data.data(), &len), CKR_BUFFER_TOO_SMALL);
    len = data.size();
    EXPECT_EQ(fn(1, data.data(), data.size(), data.data(), &len), CKR_OK);
    return data;
  }

  Module& m_;
};

struct DigestPath {
  const char* name;
  // Runs the path and returns the digest it ends with.
  std::function<Bytes(Driver&, Module&)> run;
  Bytes digested;
};

const std::vector<DigestPath>& paths() {
  static const std::vector<DigestPath> kPaths = {
      {"C_Digest", [](Driver& d, Module&) { d.init(); return d.digest(kA); }, kA},
      {"updates, C_DigestFinal",
       [](Driver& d, Module&) {
         d.init();
         d.update(kA);
         d.update(kB);
         d.update(kC);
         return d.final();
       },
       kA + kB + kC},
      {"nothing, C_DigestFinal", [](Driver& d, Module&) { d.init(); return d.final(); }, {}},
      {"C_DigestKey adds nothing",
       [](Driver& d, Module& m) {
         d.init();
         d.update(kB);
         EXPECT_EQ(m->C_DigestKey(1, 2), CKR_OK);
         return d.final();
       },
       kB},
      // Digesting joined by an encryption: the plaintext it is given is
      // digested; once the encryption ends, plain updates go on.
      {"digest-encrypt",
       [](Driver& d, Module&) {
         d.init();
         d.update(kA);
         d.start(Call::EncryptInit);
         EXPECT_EQ(d.digest_encrypt(kB), xor_ab(kB));
         d.digest_encrypt(kC);
         d.start(Call::EncryptFinal);
         d.update(kB);
         return d.final();
       },
       kA + kB + kC + kB},
      {"digest-encrypt, digest finished first",
       [](Driver& d, Module&) {
         d.start(Call::EncryptInit);
         d.init();
         d.digest_encrypt(kC);
         Bytes digest = d.final();
         d.start(Call::EncryptFinal);
         return digest;
       },
       kC},
      // Decryption joined by digesting: the plaintext it produces is
      // digested.
      {"decrypt-digest",
       [](Driver& d, Module&) {
         d.start(Call::DecryptInit);
         d.init();
         EXPECT_EQ(d.decrypt_digest(kA), xor_ab(kA));
         d.decrypt_digest(kB);
         d.start(Call::DecryptFinal);
         d.update(kC);
         return d.final();
       },
       xor_ab(kA) + xor_ab(kB) + kC},
      // The operation outlives C_Finalize, and so does its data.
      {"across C_Finalize",
       [](Driver& d, Module& m) {
         d.init();
         d.update(kA);
         EXPECT_EQ(m->C_Finalize(nullptr), CKR_OK);
         EXPECT_EQ(m->C_Initialize(nullptr), CKR_OK);
         d.update(kB);
         return d.final();
       },
       kA + kB},
  };
  return kPaths;
}

class Digests : public ::testing::Test {
 protected:
  void SetUp() override {
    m.initialize();
    m.open_session();
  }
  Module m;
  Driver d{m};
};

TEST_F(Digests, EachPathDigestsItsData) {
  for (const DigestPath& path : paths()) {
    SCOPED_TRACE(path.name);
    EXPECT_EQ(path.run(d, m), sha1_of(path.digested));
    EXPECT_EQ(observe(m), 0);
  }
}

// However a digest ends, the next one starts from nothing.
TEST_F(Digests, NothingReachesTheNextDigest) {
  struct End {
    const char* name;
    std::function<void()> end;
  };
  const End kEnds[] = {
      {"C_DigestFinal", [&] { d.final(); }},
      {"C_Digest", [&] { EXPECT_EQ(d.digest(kB), sha1_of(kB)); }},
      {"C_CloseSession", [&] { EXPECT_EQ(m->C_CloseSession(1), CKR_OK); }},
      {"C_CloseAllSessions",
       [&] {
         EXPECT_EQ(m->C_CloseAllSessions(1), CKR_OK);
         m.open_session();
       }},
  };
  for (const End& e : kEnds) {
    SCOPED_TRACE(e.name);
    d.init();
    d.update(kA);
    e.end();
    EXPECT_EQ(observe(m), 0);
    d.init();
    d.update(kC);
    EXPECT_EQ(d.final(), sha1_of(kC));
  }
}

}  // namespace
