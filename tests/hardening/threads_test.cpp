// Calls from several threads at once, as NSS makes them once C_Initialize
// has accepted CKF_OS_LOCKING_OK: every entry point family hammered from
// four threads over one session. Run in the ThreadSanitizer build too,
// where any data race fails the run.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

class Hammer {
 public:
  explicit Hammer(Module& m) : m_(m) {
    CK_TOKEN_INFO info{};
    EXPECT_EQ(m_->C_GetTokenInfo(1, &info), CKR_OK);
    token_ = info;
  }

  // One round of calls. Failures are reported, not asserted, so that the
  // threads run to the end.
  void round(int thread, int round) {
    check(stateless(), "information calls");
    check(search(), "search");
    check(attributes(thread), "attributes");
    check(operations(round), "operations");
    check(logging(thread), "logged failures");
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
           (out_len = sizeof out, kOperationResults.count(m_->C_SignFinal(1, out, &out_len))) &&
           m_->C_GenerateRandom(1, random, sizeof random) == CKR_OK;
  }

  // Two of the messages are formatted before they are logged; each thread
  // logs its own number, which must come out whole.
  bool logging(int thread) {
    CK_ULONG type = 0x7000 + thread;
    CK_BYTE value = 1;
    CK_ATTRIBUTE tmpl{type, &value, 1};
    const CK_RV init = m_->C_FindObjectsInit(1, &tmpl, 1);
    CK_MECHANISM bad{0x7100 + static_cast<CK_ULONG>(thread), nullptr, 0};
    const CK_RV sign = m_->C_SignInit(1, &bad, kKeyBase + 5);
    return (init == CKR_ATTRIBUTE_TYPE_INVALID || init == CKR_OPERATION_ACTIVE) &&
           (sign == CKR_MECHANISM_INVALID || kOperationResults.count(sign));
  }

  Module& m_;
  CK_TOKEN_INFO token_{};
};

TEST(Threads, EveryFamilyFromFourThreads) {
  TempHome home;
  PKey key = make_rsa_key();
  for (const char* number : {"5", "9"}) {
    Cert cert = make_cert({key.get(), number, {{"CN", std::string("Titular ") + number}}});
    write_file(home.cert_dir() + "/" + number + ".cer", to_der(cert.get()));
  }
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

}  // namespace
