// Calls from several threads at once, as NSS makes them once C_Initialize
// has accepted CKF_OS_LOCKING_OK: every entry point family hammered from
// four threads over one session, also while a signature waits for the
// service. Run in the ThreadSanitizer build too, where any data race fails
// the run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sign/sign_support.h"
#include "support/module.h"
#include "support/temp_home.h"
#include "support/test_certs.h"

namespace {

using namespace testcerts;

constexpr int kThreads = 4;
constexpr int kRounds = 150;
constexpr CK_OBJECT_HANDLE kKeyBase = 0x80000000UL;

// Results a call may have while other threads start and end operations on
// the one session.
const std::set<CK_RV> kOperationResults = {CKR_OK, CKR_OPERATION_ACTIVE,
                                           CKR_OPERATION_NOT_INITIALIZED};
// C_SignFinal of plain signing also answers, before anything is sent, that
// there is nothing to sign yet or that the buffer is short of a signature.
const std::set<CK_RV> kSignFinalResults = {CKR_OK, CKR_OPERATION_ACTIVE,
                                           CKR_OPERATION_NOT_INITIALIZED, CKR_DATA_LEN_RANGE,
                                           CKR_BUFFER_TOO_SMALL};

class Hammer {
 public:
  explicit Hammer(Module& m) : m_(m) {
    CK_TOKEN_INFO info{};
    EXPECT_EQ(m_->C_GetTokenInfo(1, &info), CKR_OK);
    token_ = info;
  }

  // One round of calls. Failures are reported, not asserted, so that the
  // threads run to the end. Without operations, the round leaves the sign
  // operation to a thread of its own.
  void round(int thread, int round, bool with_operations = true) {
    check(stateless(), "information calls");
    check(search(), "search");
    check(attributes(thread), "attributes");
    if (with_operations) check(operations(round), "operations");
    check(logging(thread, with_operations), "logged failures");
  }

 private:
  static void check(bool ok, const char* what) {
    if (!ok) ADD_FAILURE() << "unexpected result from the " << what;
  }

  bool stateless() {
    CK_INFO info{};
    CK_SLOT_ID slots[2];
    CK_ULONG count = 2;
    CK_SLOT_INFO slot{};
    CK_TOKEN_INFO token{};
    CK_SESSION_INFO session{};
    CK_MECHANISM_TYPE mechanisms[4];
    CK_ULONG mechanism_count = 4;
    CK_MECHANISM_INFO mechanism{};
    return m_->C_GetInfo(&info) == CKR_OK && m_->C_GetSlotList(CK_TRUE, slots, &count) == CKR_OK &&
           count == 1 && slots[0] == 1 && m_->C_GetSlotInfo(1, &slot) == CKR_OK &&
           m_->C_GetTokenInfo(1, &token) == CKR_OK &&
           std::memcmp(&token, &token_, sizeof token) == 0 &&
           m_->C_GetSessionInfo(1, &session) == CKR_OK && session.slotID == 1 &&
           m_->C_GetMechanismList(1, mechanisms, &mechanism_count) == CKR_OK &&
           mechanism_count == 2 &&
           m_->C_GetMechanismInfo(1, CKM_RSA_PKCS_PSS, &mechanism) == CKR_OK;
  }

  // The search is the session's: another thread may hold it, end it, or
  // take its results.
  bool search() {
    CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
    CK_ATTRIBUTE tmpl{CKA_CLASS, &cls, sizeof cls};
    if (!kOperationResults.count(m_->C_FindObjectsInit(1, &tmpl, 1))) return false;
    CK_OBJECT_HANDLE handles[8];
    CK_ULONG count = 99;
    const CK_RV found = m_->C_FindObjects(1, handles, 8, &count);
    if (!kOperationResults.count(found)) return false;
    if (found == CKR_OK) {
      if (count > 8) return false;
      for (CK_ULONG i = 0; i < count; ++i) {
        if (handles[i] != 5 && handles[i] != 9 && handles[i] != kKeyBase + 5 &&
            handles[i] != kKeyBase + 9)
          return false;
      }
    }
    return kOperationResults.count(m_->C_FindObjectsFinal(1)) != 0;
  }

  bool attributes(int thread) {
    const CK_OBJECT_HANDLE handle = (thread % 2 ? kKeyBase : 0) + (thread < 2 ? 5 : 9);
    CK_ULONG id = 0;
    char label[128];
    CK_ATTRIBUTE tmpl[] = {{CKA_ID, &id, sizeof id}, {CKA_LABEL, label, sizeof label}};
    return m_->C_GetAttributeValue(1, handle, tmpl, 2) == CKR_OK && id == (thread < 2 ? 5u : 9u);
  }

  // Operations begun and ended by different threads: whatever the
  // interleaving, each call answers one of the codes of the state machine.
  // Plain signing, which only the service ends, ends with the session.
  bool operations(int round) {
    CK_MECHANISM digest{CKM_SHA_1, nullptr, 0};
    CK_BYTE data[4] = {1, 2, 3, 4};
    CK_BYTE out[64];
    CK_ULONG out_len = sizeof out;
    CK_RSA_PKCS_PSS_PARAMS pss{CKM_SHA256, CKG_MGF1_SHA256, 32};
    CK_MECHANISM sign{round % 2 ? CKM_RSA_PKCS : CKM_RSA_PKCS_PSS, round % 2 ? nullptr : &pss,
                      round % 2 ? 0 : sizeof pss};
    CK_BYTE random[16];
    return kOperationResults.count(m_->C_DigestInit(1, &digest)) &&
           kOperationResults.count(m_->C_Digest(1, data, sizeof data, out, &out_len)) &&
           kOperationResults.count(m_->C_SignInit(1, &sign, kKeyBase + 5)) &&
           kOperationResults.count(m_->C_SignUpdate(1, data, sizeof data)) &&
           (out_len = sizeof out, kSignFinalResults.count(m_->C_SignFinal(1, out, &out_len))) &&
           m_->C_CloseSession(1) == CKR_OK &&
           m_->C_GenerateRandom(1, random, sizeof random) == CKR_OK;
  }

  // Two of the messages are formatted before they are logged; each thread
  // logs its own number, which must come out whole.
  bool logging(int thread, bool with_sign_init) {
    CK_ULONG type = 0x7000 + thread;
    CK_BYTE value = 1;
    CK_ATTRIBUTE tmpl{type, &value, 1};
    const CK_RV init = m_->C_FindObjectsInit(1, &tmpl, 1);
    if (init != CKR_ATTRIBUTE_TYPE_INVALID && init != CKR_OPERATION_ACTIVE) return false;
    if (!with_sign_init) return true;
    CK_MECHANISM bad{0x7100 + static_cast<CK_ULONG>(thread), nullptr, 0};
    const CK_RV sign = m_->C_SignInit(1, &bad, kKeyBase + 5);
    return sign == CKR_MECHANISM_INVALID || kOperationResults.count(sign);
  }

  Module& m_;
  CK_TOKEN_INFO token_{};
};

void write_certificates(const TempHome& home) {
  PKey key = make_rsa_key();
  for (const char* number : {"5", "9"}) {
    Cert cert = make_cert({key.get(), number, {{"CN", std::string("Titular ") + number}}});
    write_file(home.cert_dir() + "/" + number + ".cer", to_der(cert.get()));
  }
}

TEST(Threads, EveryFamilyFromFourThreads) {
  TempHome home;
  write_certificates(home);
  Module m;
  CK_C_INITIALIZE_ARGS args{};
  args.flags = CKF_OS_LOCKING_OK;
  ASSERT_EQ(m->C_Initialize(&args), CKR_OK);
  m.open_session(CKF_SERIAL_SESSION);

  Hammer hammer(m);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&hammer, t] {
      for (int r = 0; r < kRounds; ++r) hammer.round(t, r);
    });
  }
  for (std::thread& t : threads) t.join();

  // Every formatted message came out whole, with its own thread's number.
  const std::regex attribute(R"(Tipo de atributo nao tratado em C_FindObjectsInit:\s+0x700[0-3])");
  const std::regex mechanism(R"(Mecanismo invalido: 0x710[0-3])");
  int attribute_lines = 0;
  for (const std::string& message : home.log_messages()) {
    SCOPED_TRACE(message);
    const bool whole = std::regex_match(message, attribute) || std::regex_match(message, mechanism);
    EXPECT_TRUE(whole);
    attribute_lines += std::regex_match(message, attribute);
  }
  EXPECT_GT(attribute_lines, 0);

  // The session still works as before, single-threaded, once whatever
  // operation the threads left behind is gone with it.
  ASSERT_EQ(m->C_CloseSession(1), CKR_OK);
  m.open_session(CKF_SERIAL_SESSION);
  CK_ATTRIBUTE none{};
  ASSERT_EQ(m->C_FindObjectsInit(1, &none, 0), CKR_OK);
  CK_ULONG count = 0;
  CK_OBJECT_HANDLE handles[8];
  ASSERT_EQ(m->C_FindObjects(1, handles, 8, &count), CKR_OK);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(m->C_FindObjectsFinal(1), CKR_OK);
}

// A signature in progress is the calling thread's: a second C_Sign on it,
// or any other call of the sign family, answers CKR_OPERATION_ACTIVE
// instead of asking the user a second time or ending it under its feet;
// the rest of the module answers as usual meanwhile.
TEST(SignThreads, OneThreadPerformsTheSignature) {
  SignSetup s;
  SigningService service(slow_acceptance());
  ASSERT_EQ(s.sign_init(), CKR_OK);
  const std::string data = test_data(35);
  SignatureInBackground signer(s, service, data);

  CK_BYTE other[256];
  CK_ULONG other_len = sizeof other;
  std::string copy = data;
  CK_BYTE* bytes = reinterpret_cast<CK_BYTE*>(copy.data());
  CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
  EXPECT_EQ(s.module->C_Sign(1, bytes, copy.size(), other, &other_len), CKR_OPERATION_ACTIVE);
  EXPECT_EQ(s.module->C_Sign(1, bytes, copy.size(), nullptr, &other_len), CKR_OPERATION_ACTIVE);
  EXPECT_EQ(s.module->C_SignUpdate(1, bytes, copy.size()), CKR_OPERATION_ACTIVE);
  EXPECT_EQ(s.module->C_SignFinal(1, other, &other_len), CKR_OPERATION_ACTIVE);
  EXPECT_EQ(s.module->C_SignInit(1, &mechanism, kKeyHandle), CKR_OPERATION_ACTIVE);
  CK_TOKEN_INFO token{};
  EXPECT_EQ(s.module->C_GetTokenInfo(1, &token), CKR_OK);
  EXPECT_FALSE(signer.done());  // all of the above answered while the signature waited

  EXPECT_EQ(signer.finish(), CKR_OK);
  EXPECT_TRUE(verifies(data, s.signature));
  EXPECT_EQ(requests_of(service, "POST ").size(), 1u);
  // Ended by its own call, and only then.
  EXPECT_EQ(s.module->C_Sign(1, bytes, copy.size(), other, &other_len),
            CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_EQ(s.sign_init(), CKR_OK);
}

// Signatures one after the other on one thread, each waiting for the
// user through a few polls, while three threads hammer everything else.
TEST(SignThreads, HammeredWhileSignaturesWait) {
  constexpr int kSignatures = 3;
  SignSetup s;
  write_certificates(s.home);
  std::string status;
  for (int i = 0; i < kSignatures; ++i) status += (i ? "," : "") + waiting(2) + "," + accepted();
  SigningService service(signing(R"({"post": [{"json": {"id": 57}, "times": )" +
                                 std::to_string(kSignatures) + R"(}], "status": [)" + status +
                                 "]}"));
  Hammer hammer(s.module);
  std::atomic<bool> signing_done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; !signing_done || r < 20; ++r) hammer.round(t, r, false);
    });
  }
  const std::string data = test_data(32);
  for (int i = 0; i < kSignatures; ++i) {
    SCOPED_TRACE(i);
    // A search of another thread may hold the session's one operation.
    CK_RV init = CKR_OPERATION_ACTIVE;
    for (int tries = 0; init == CKR_OPERATION_ACTIVE && tries < 10000; ++tries) {
      init = s.sign_init();
      if (init == CKR_OPERATION_ACTIVE) std::this_thread::yield();
    }
    EXPECT_EQ(init, CKR_OK);
    if (init != CKR_OK) break;
    EXPECT_EQ(s.sign(data), CKR_OK);
    EXPECT_TRUE(verifies(data, s.signature));
  }
  signing_done = true;
  for (std::thread& t : threads) t.join();
}

}  // namespace
