// Every entry point, over and over, in one process: what the memory check
// (valgrind) runs, so that a leak or a bad read anywhere in the module adds
// up to something it cannot miss. Besides not crashing, no call may fail
// inside (CKR_GENERAL_ERROR, CKR_HOST_MEMORY), and the searches and
// attributes answer in the last round as in the first.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/module.h"
#include "support/temp_home.h"
#include "support/test_certs.h"
#include "validation/operations.h"

namespace {

using namespace testcerts;

// Each round runs from C_Initialize to C_Finalize, and every round after the first must answer as
// round 0 did.
constexpr int kRounds = 10;
// A key's handle is this base plus its file number, and a certificate's handle is the number
// itself: file 9 gives 9 and 0x80000009.
constexpr CK_OBJECT_HANDLE kKeyBase = 0x80000000UL;
// The files written as certificates; 3.cer is written too, but it holds no certificate and so is
// not read here.
constexpr CK_ULONG kNumbers[] = {5, 9, 12};

constexpr CK_ATTRIBUTE_TYPE kAttributeTypes[] = {
    CKA_CLASS,  CKA_TOKEN,   CKA_PRIVATE,  CKA_LABEL,    CKA_VALUE,       CKA_CERTIFICATE_TYPE,
    CKA_ISSUER, CKA_SERIAL_NUMBER, CKA_KEY_TYPE, CKA_SUBJECT, CKA_ID,   CKA_SENSITIVE,
    CKA_MODULUS, CKA_EXTRACTABLE, CKA_ALWAYS_AUTHENTICATE, CKA_SIGN};

// Runs the calls of one round through the module, passing each result through note.
class Sequence {
 public:
  explicit Sequence(Module& m) : m_(m) {}

  // Records a result; only internal failures are faults here.
  CK_RV note(CK_RV rv) {
    // Other refusals, such as unsupported functions or calls made out of order, are expected, so
    // only these two count as faults.
    if (rv == CKR_GENERAL_ERROR || rv == CKR_HOST_MEMORY) ADD_FAILURE() << "internal failure " << rv;
    return rv;
  }

  void information() {
    CK_FUNCTION_LIST* table = nullptr;
    EXPECT_EQ(note(m_->C_GetFunctionList(&table)), CKR_OK);
    CK_INFO info{};
    EXPECT_EQ(note(m_->C_GetInfo(&info)), CKR_OK);
    CK_ULONG count = 0;
    // The first call with a null list only counts the slots; count is then both the vector size
    // and the in/out length of the second call.
    EXPECT_EQ(note(m_->C_GetSlotList(CK_FALSE, nullptr, &count)), CKR_OK);
    std::vector<CK_SLOT_ID> slots(count);
    EXPECT_EQ(note(m_->C_GetSlotList(CK_TRUE, slots.data(), &count)), CKR_OK);
    CK_SLOT_INFO slot{};
    EXPECT_EQ(note(m_->C_GetSlotInfo(1, &slot)), CKR_OK);
    CK_TOKEN_INFO token{};
    EXPECT_EQ(note(m_->C_GetTokenInfo(1, &token)), CKR_OK);
    EXPECT_EQ(note(m_->C_GetMechanismList(1, nullptr, &count)), CKR_OK);
    std::vector<CK_MECHANISM_TYPE> mechanisms(count);
    EXPECT_EQ(note(m_->C_GetMechanismList(1, mechanisms.data(), &count)), CKR_OK);
    for (CK_MECHANISM_TYPE type : {CKM_RSA_PKCS, CKM_RSA_PKCS_PSS, CKM_SHA256}) {
      CK_MECHANISM_INFO mechanism{};
      note(m_->C_GetMechanismInfo(1, type, &mechanism));
    }
    CK_SLOT_ID event_slot = 0;
    // CKF_DONT_BLOCK makes the call return at once instead of waiting for an event.
    note(m_->C_WaitForSlotEvent(CKF_DONT_BLOCK, &event_slot, nullptr));
  }

  void session_and_pins() {
    // The array holds a trailing NUL, which is why the length 4 is passed rather than sizeof pin.
    CK_UTF8CHAR pin[] = "1234";
    CK_UTF8CHAR label[32] = "Ombrelin";
    note(m_->C_InitToken(1, pin, 4, label));
    CK_SESSION_HANDLE session = 0;
    // Every later call uses session handle 1 directly, whatever handle comes back here.
    EXPECT_EQ(note(m_->C_OpenSession(1, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                     &session)),
              CKR_OK);
    note(m_->C_Login(1, CKU_USER, pin, 4));
    CK_SESSION_INFO info{};
    EXPECT_EQ(note(m_->C_GetSessionInfo(1, &info)), CKR_OK);
    note(m_->C_InitPIN(1, pin, 4));
    note(m_->C_SetPIN(1, pin, 4, pin, 4));
    CK_BYTE state[64];
    CK_ULONG state_len = sizeof state;
    note(m_->C_GetOperationState(1, state, &state_len));
    note(m_->C_SetOperationState(1, state, sizeof state, 0, 0));
    note(m_->C_GetFunctionStatus(1));
    note(m_->C_CancelFunction(1));
  }

  // Each operation from each state the others leave behind.
  void operations() {
    // Each call is followed by every call, so each operation also starts from the state the others
    // leave behind.
    for (Call call : all_calls()) {
      note(perform(m_, call));
      for (Call next : all_calls()) note(perform(m_, next));
    }
    CK_BYTE out[64];
    CK_ULONG len = sizeof out;
    note(m_->C_SignFinal(1, out, &len));
    // Plain signing would need the service to end; the session's end
    // drops it with its parts.
    note(m_->C_CloseSession(1));
  }

  void objects_and_keys() {
    CK_OBJECT_CLASS cls = CKO_DATA;
    CK_ATTRIBUTE tmpl{CKA_CLASS, &cls, sizeof cls};
    CK_OBJECT_HANDLE handle = 0;
    note(m_->C_CreateObject(1, &tmpl, 1, &handle));
    note(m_->C_CopyObject(1, 5, &tmpl, 1, &handle));
    note(m_->C_DestroyObject(1, 5));
    CK_ULONG size = 0;
    note(m_->C_GetObjectSize(1, 5, &size));
    note(m_->C_SetAttributeValue(1, 5, &tmpl, 1));
    CK_MECHANISM gen{CKM_DES3_KEY_GEN, nullptr, 0};
    note(m_->C_GenerateKey(1, &gen, &tmpl, 1, &handle));
    CK_MECHANISM pair{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_OBJECT_HANDLE pub = 0, priv = 0;
    note(m_->C_GenerateKeyPair(1, &pair, &tmpl, 1, &tmpl, 1, &pub, &priv));
    CK_MECHANISM rsa{CKM_RSA_PKCS, nullptr, 0};
    CK_BYTE wrapped[512];
    CK_ULONG wrapped_len = sizeof wrapped;
    note(m_->C_WrapKey(1, &rsa, 3, 2, wrapped, &wrapped_len));
    note(m_->C_UnwrapKey(1, &rsa, 4, wrapped, 16, &tmpl, 1, &handle));
    CK_BYTE derive_data[16] = {};
    CK_MECHANISM derive{CKM_XOR_BASE_AND_DATA, derive_data, sizeof derive_data};
    note(m_->C_DeriveKey(1, &derive, 2, &tmpl, 1, &handle));
    CK_BYTE seed[8] = {1, 2, 3};
    note(m_->C_SeedRandom(1, seed, sizeof seed));
    CK_BYTE random[32];
    EXPECT_EQ(note(m_->C_GenerateRandom(1, random, sizeof random)), CKR_OK);
  }

  // When C_FindObjectsInit refuses, the error code itself becomes the one element returned, so the
  // comparison between rounds also catches a change in the refusal.
  std::vector<CK_OBJECT_HANDLE> search(std::vector<CK_ATTRIBUTE> tmpl) {
    std::vector<CK_OBJECT_HANDLE> found;
    const CK_RV init = note(m_->C_FindObjectsInit(1, tmpl.data(), tmpl.size()));
    if (init != CKR_OK) return {init};
    // A page of two makes larger results take several calls: six handles take three full pages and
    // a fourth call that returns zero.
    CK_OBJECT_HANDLE page[2];
    CK_ULONG count = 0;
    // The loop also ends on a failed call, so a refusal cannot keep it running.
    while (note(m_->C_FindObjects(1, page, 2, &count)) == CKR_OK && count > 0)
      found.insert(found.end(), page, page + count);
    EXPECT_EQ(note(m_->C_FindObjectsFinal(1)), CKR_OK);
    return found;
  }

  // Every search form, with the values of certificate 9.
  std::vector<std::vector<CK_OBJECT_HANDLE>> searches(const std::string& der,
                                                       const std::string& issuer,
                                                       const std::string& subject) {
    CK_OBJECT_CLASS certificates = CKO_CERTIFICATE, keys = CKO_PRIVATE_KEY, odd = 0x80000001;
    CK_ULONG id = 9;
    CK_BBOOL yes = CK_TRUE;
    CK_BYTE one = 1;
    // Copies are needed because pValue takes a writable pointer and the parameters are const.
    std::string i = issuer, s = subject, v = der;
    // The order matters: the test checks entry 2 (private keys with ID 9) and entry 5 (search by
    // value).
    return {
        search({}),
        search({{CKA_CLASS, &certificates, sizeof certificates}}),
        search({{CKA_CLASS, &keys, sizeof keys}, {CKA_ID, &id, sizeof id}}),
        search({{CKA_TOKEN, &yes, 1}, {CKA_ISSUER, i.data(), i.size()}}),
        search({{CKA_SUBJECT, s.data(), s.size()}, {CKA_SUBJECT, s.data(), s.size()}}),
        search({{CKA_VALUE, v.data(), v.size()}}),
        search({{CKA_CLASS, &odd, sizeof odd}}),
        search({{CKA_LABEL, &one, 1}}),
        search({{CKA_CLASS, nullptr, sizeof certificates}}),
    };
  }

  // Both passes over every attribute of every object.
  std::vector<std::string> attributes() {
    // Values are appended per object and per type in a fixed order, so rounds compare element by
    // element: 3 files, 2 handles and 16 types give 96 strings.
    std::vector<std::string> values;
    for (CK_ULONG n : kNumbers) {
      for (CK_OBJECT_HANDLE handle : {n, kKeyBase + n}) {
        std::vector<CK_ATTRIBUTE> tmpl;
        for (CK_ATTRIBUTE_TYPE type : kAttributeTypes) tmpl.push_back({type, nullptr, 0});
        // The first pass has null pointers, so only the lengths are filled in.
        note(m_->C_GetAttributeValue(1, handle, tmpl.data(), tmpl.size()));
        std::vector<std::string> buffers;
        // A short std::string keeps its bytes inline, so a reallocation would also move data that
        // is already pointed to.
        buffers.reserve(tmpl.size());  // the entries point into them
        for (CK_ATTRIBUTE& entry : tmpl) {
          // Each buffer is exactly the length the first pass reported.
          buffers.emplace_back(entry.ulValueLen, '\0');
          entry.pValue = buffers.back().data();
        }
        note(m_->C_GetAttributeValue(1, handle, tmpl.data(), tmpl.size()));
        for (std::size_t i = 0; i < tmpl.size(); ++i) values.push_back(buffers[i]);
      }
    }
    CK_ATTRIBUTE missing{CKA_CLASS, nullptr, 0};
    // No file has number 99, so this asks about an object that does not exist.
    note(m_->C_GetAttributeValue(1, kKeyBase + 99, &missing, 1));
    return values;
  }

  void close() {
    note(m_->C_Logout(1));
    EXPECT_EQ(note(m_->C_CloseSession(1)), CKR_OK);
    CK_SESSION_HANDLE session = 0;
    EXPECT_EQ(note(m_->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &session)), CKR_OK);
    CK_ATTRIBUTE none{};
    // A search is still active while all sessions are closed and the module is finalized.
    EXPECT_EQ(note(m_->C_FindObjectsInit(1, &none, 0)), CKR_OK);  // left open on purpose
    EXPECT_EQ(note(m_->C_CloseAllSessions(1)), CKR_OK);
    // Finalizing here is what lets the next round's C_Initialize, which is asserted, succeed.
    EXPECT_EQ(note(m_->C_Finalize(nullptr)), CKR_OK);
  }

 private:
  // A reference, so the Module must outlive the Sequence.
  Module& m_;
};

TEST(EveryEntryPoint, RoundAfterRound) {
  TempHome home;
  // All certificates share one key and differ in their serial number and common name.
  PKey key = make_rsa_key();
  std::string der9;
  std::string issuer9;
  std::string subject9;
  for (CK_ULONG n : kNumbers) {
    Cert cert = make_cert({key.get(), std::to_string(n), {{"CN", "Titular " + std::to_string(n)}}});
    write_file(home.cert_dir() + "/" + std::to_string(n) + ".cer", to_der(cert.get()));
    // Only certificate 9's encoding, issuer and subject are kept, for the search templates.
    if (n == 9) {
      der9 = to_der(cert.get());
      issuer9 = name_der(X509_get_issuer_name(cert.get()));
      subject9 = name_der(X509_get_subject_name(cert.get()));
    }
  }
  write_file(home.cert_dir() + "/3.cer", "not a certificate");

  Module m;
  Sequence sequence(m);
  std::vector<std::vector<CK_OBJECT_HANDLE>> first_searches;
  std::vector<std::string> first_attributes;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    // Odd rounds pass arguments with CKF_OS_LOCKING_OK and even rounds pass null, so both forms of
    // initialization are run.
    ASSERT_EQ(sequence.note(m->C_Initialize(round % 2 ? &args : nullptr)), CKR_OK);
    sequence.information();
    sequence.session_and_pins();
    sequence.operations();
    sequence.objects_and_keys();
    const auto searches = sequence.searches(der9, issuer9, subject9);
    const auto attributes = sequence.attributes();
    // Round 0 is the baseline; only there are particular results checked against expected handles.
    if (round == 0) {
      first_searches = searches;
      first_attributes = attributes;
      EXPECT_EQ(searches[2], std::vector<CK_OBJECT_HANDLE>{kKeyBase + 9});
      EXPECT_EQ(searches[5], std::vector<CK_OBJECT_HANDLE>{9});
    } else {
      // Whole vectors are compared, so a refusal code that changes between rounds counts as a
      // difference too.
      EXPECT_EQ(searches, first_searches);
      EXPECT_EQ(attributes, first_attributes);
    }
    sequence.close();
  }
}

}  // namespace
