// Object search: check order, what each template finds, paging through the
// results, the search's life cycle and its two log messages.
#include <algorithm>
#include <functional>
#include <regex>

#include "objects_support.h"
#include "support/test_certs.h"

namespace {

using namespace testcerts;

// 5 and 12 are issued by "CA A", 9 by "CA B"; 12.cer carries bytes after
// its certificate.
class Search : public ObjectsTest {
 protected:
  // Builds two signer certificates and three certificates signed by them, all with one key, then
  // records the numbers in the order the certificate directory lists them; the expected results
  // below follow that order, not numeric order.
  void SetUp() override {
    ObjectsTest::SetUp();
    key = make_rsa_key();
    ca_a = make_cert({key.get(), "A", {{"CN", "CA A"}}, nullptr, nullptr, true});
    ca_b = make_cert({key.get(), "B", {{"CN", "CA B"}}, nullptr, nullptr, true});
    issue(5, ca_a.get(), "Five", "");
    issue(9, ca_b.get(), "Nine", "");
    issue(12, ca_a.get(), "Twelve", "trailing bytes");
    for (const std::string& name : readdir_names(home.cert_dir())) {
      // std::stoul reads only the leading digits, so "12.cer" gives 12; any other entry in the
      // directory must start with a digit, or stoul throws.
      if (name != "." && name != "..") order.push_back(std::stoul(name));
    }
  }

  // der[n] keeps only the certificate while the file gets the trailing bytes after it, so for 12
  // the file content and der[12] differ; the value cases rely on that difference.
  void issue(CK_ULONG n, const X509* ca, const std::string& cn, const std::string& trailing) {
    Cert cert = make_cert({key.get(), std::to_string(n), {{"CN", cn}}, ca, key.get()});
    der[n] = to_der(cert.get());
    write_file(cert_path(std::to_string(n) + ".cer"), der[n] + trailing);
  }

  // The listed numbers (directory order) that pass the filter.
  std::vector<CK_ULONG> listed(std::function<bool(CK_ULONG)> keep) const {
    std::vector<CK_ULONG> out;
    std::copy_if(order.begin(), order.end(), std::back_inserter(out), keep);
    return out;
  }

  PKey key;
  Cert ca_a, ca_b;
  std::map<CK_ULONG, std::string> der;
  std::vector<CK_ULONG> order;
};

// kVendor lies in the vendor-defined class range, for which no object exists.
const CK_OBJECT_CLASS kCert = CKO_CERTIFICATE, kPriv = CKO_PRIVATE_KEY, kPub = CKO_PUBLIC_KEY,
                      kSecret = CKO_SECRET_KEY, kData = CKO_DATA, kVendor = 0x80000001UL;
// Both large ids are far above any file number here, and the cases expect each to find nothing;
// kIdWrapsToCert only fits a 64-bit CK_ULONG.
const CK_ULONG kId12 = 12, kId99 = 99, kId0 = 0, kIdWrapsToKey = 0x80000005UL,
               kIdWrapsToCert = 0xFFFFFFFF80000005UL;
const CK_BBOOL kFalse = CK_FALSE;
const CK_ULONG kX509 = CKC_X_509;

// Each case runs a complete search; the handles must match exactly and in order.
TEST_F(Search, TemplateDecidesWhatIsFound) {
  const std::string issuer_a = name_der(X509_get_subject_name(ca_a.get()));
  const std::string issuer_b = name_der(X509_get_subject_name(ca_b.get()));
  // A fresh certificate with the same CN gives the same subject bytes as certificate 9, because
  // only the subject name is encoded here.
  const std::string subject_nine = name_der(X509_get_subject_name(
      make_cert({key.get(), "9", {{"CN", "Nine"}}}).get()));
  const std::string file12 = read_file(cert_path("12.cer"));
  // A single byte holding 12, shorter than a CK_ULONG, that the module must widen to find
  // certificate 12.
  const std::string short_id("\x0c", 1);
  // The native-order bytes of 12 plus a ninth byte; only the first eight are expected to count.
  const std::string long_id = std::string(reinterpret_cast<const char*>(&kId12), 8) + "\x01";
  const std::string anything = "anything";
  // Dropping the last byte leaves a prefix that "CA B" also starts with, since the two names
  // differ only in their final byte, so every object matches.
  const std::string issuer_prefix = issuer_a.substr(0, issuer_a.size() - 1);
  const std::string issuer_longer = issuer_a + "x";
  const auto from_a = [](CK_ULONG n) { return n == 5 || n == 12; };
  const auto all = [](CK_ULONG) { return true; };

  struct Case {
    const char* what;
    std::vector<CK_ATTRIBUTE> tmpl;
    std::vector<CK_OBJECT_HANDLE> want;
  };
  // handles_of's two flags choose certificate handles, key handles or both, as the
  // certificate-only and private-key-only cases show.
  const Case cases[] = {
      {"empty template", {}, handles_of(listed(all), true, true)},
      {"certificates", {attr(CKA_CLASS, kCert)}, handles_of(listed(all), true, false)},
      {"private keys", {attr(CKA_CLASS, kPriv)}, handles_of(listed(all), false, true)},
      {"token and certificate type are accepted",
       {attr(CKA_TOKEN, kFalse), attr(CKA_CERTIFICATE_TYPE, kX509)},
       handles_of(listed(all), true, true)},
      {"key by id, no file consulted", {attr(CKA_CLASS, kPriv), attr(CKA_ID, kId99)}, {kKey + 99}},
      {"key by id", {attr(CKA_ID, kId12), attr(CKA_CLASS, kPriv)}, {kKey + 12}},
      {"id without class: certificate only", {attr(CKA_ID, kId12)}, {12}},
      {"id 0 is no criterion", {attr(CKA_ID, kId0)}, handles_of(listed(all), true, true)},
      {"one-byte id is widened", {attr_bytes(CKA_ID, short_id)}, {12}},
      {"long id: first 8 bytes", {attr_bytes(CKA_ID, long_id)}, {12}},
      {"id beyond the numbers names no certificate", {attr(CKA_ID, kIdWrapsToKey)}, {}},
      {"id beyond the numbers names no key",
       {attr(CKA_CLASS, kPriv), attr(CKA_ID, kIdWrapsToCert)}, {}},
      {"issuer", {attr_bytes(CKA_ISSUER, issuer_a)}, handles_of(listed(from_a), true, true)},
      {"issuer wins over subject",
       {attr(CKA_CLASS, kCert), attr_bytes(CKA_SUBJECT, subject_nine),
        attr_bytes(CKA_ISSUER, issuer_a)},
       handles_of(listed(from_a), true, false)},
      {"second issuer replaces the first",
       {attr_bytes(CKA_ISSUER, issuer_a), attr_bytes(CKA_ISSUER, issuer_b)}, {9, kKey + 9}},
      {"issuer prefix matches", {attr_bytes(CKA_ISSUER, issuer_prefix)},
       handles_of(listed(all), true, true)},
      {"longer than any issuer", {attr_bytes(CKA_ISSUER, issuer_longer)}, {}},
      {"subject", {attr_bytes(CKA_SUBJECT, subject_nine)}, {9, kKey + 9}},
      {"subject wins over value and id",
       {attr(CKA_ID, kId12), attr_bytes(CKA_VALUE, file12), attr_bytes(CKA_SUBJECT, subject_nine)},
       {9, kKey + 9}},
      {"keys ignore names", {attr(CKA_CLASS, kPriv), attr_bytes(CKA_SUBJECT, anything)},
       handles_of(listed(all), false, true)},
      {"value: the whole file, certificate handle only", {attr_bytes(CKA_VALUE, file12)}, {12}},
      {"value: certificate without the file's trailing bytes",
       {attr_bytes(CKA_VALUE, der[12])}, {}},
      {"value wins over id", {attr(CKA_ID, kId12), attr_bytes(CKA_VALUE, der[5])}, {5}},
      {"public keys", {attr(CKA_CLASS, kPub)}, {}},
      {"secret keys", {attr(CKA_CLASS, kSecret)}, {}},
      {"data", {attr(CKA_CLASS, kData), attr(CKA_ID, kId12)}, {}},
      {"unknown class", {attr(CKA_CLASS, kVendor)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(search(m, c.tmpl), c.want);
  }
}

// A refused C_FindObjectsInit must leave no search behind: the later calls report no operation and
// leave the count untouched.
TEST_F(Search, RefusedTemplatesLeaveNoSearch) {
  const CK_ULONG label = 1;
  // Four bytes instead of sizeof(CK_ULONG), so the class value has the wrong length.
  const uint32_t short_class = CKO_CERTIFICATE;
  const std::string one = "\x01";
  struct Case {
    const char* what;
    std::vector<CK_ATTRIBUTE> tmpl;
    CK_RV rv;
  };
  // The null-value case uses CKA_LABEL, which is itself refused, yet it expects VALUE_INVALID, so
  // values are checked before types; the empty-value case puts a valid issuer first, so the
  // zero-length id is what gets refused.
  const Case cases[] = {
      {"label", {attr(CKA_CLASS, kCert), attr(CKA_LABEL, label)}, CKR_ATTRIBUTE_TYPE_INVALID},
      {"serial number", {attr_bytes(CKA_SERIAL_NUMBER, one)}, CKR_ATTRIBUTE_TYPE_INVALID},
      {"key type", {attr(CKA_KEY_TYPE, label)}, CKR_ATTRIBUTE_TYPE_INVALID},
      {"null value before type", {{CKA_LABEL, nullptr, 8}}, CKR_ATTRIBUTE_VALUE_INVALID},
      {"empty value", {attr_bytes(CKA_ISSUER, one), {CKA_ID, const_cast<CK_ULONG*>(&kId12), 0}},
       CKR_ATTRIBUTE_VALUE_INVALID},
      {"class of 4 bytes", {attr(CKA_CLASS, short_class)}, CKR_ATTRIBUTE_VALUE_INVALID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CK_ATTRIBUTE> tmpl = c.tmpl;
    EXPECT_EQ(m->C_FindObjectsInit(1, tmpl.data(), tmpl.size()), c.rv);
    CK_OBJECT_HANDLE h;
    // 77 is a sentinel value that shows whether the call wrote the count.
    CK_ULONG count = 77;
    EXPECT_EQ(m->C_FindObjects(1, &h, 1, &count), CKR_OPERATION_NOT_INITIALIZED);
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(m->C_FindObjectsFinal(1), CKR_OPERATION_NOT_INITIALIZED);
  }
  // Three certificates and three keys; getting all six shows that no earlier refusal left a filter
  // or a search active.
  EXPECT_EQ(search(m, {}).size(), 6u);
}

// Every cut of the result list, one handle a call included, delivers the
// whole list in order; maxima of 1 and 3 split a certificate from its key.
TEST_F(Search, PagingDeliversEveryHandle) {
  // With six handles, pages of 1 to 7 and 100 cover every split, including one between a
  // certificate and its key.
  const std::vector<CK_OBJECT_HANDLE> all = handles_of(order, true, true);
  for (CK_ULONG page : {1, 2, 3, 4, 5, 6, 7, 100}) {
    SCOPED_TRACE(page);
    EXPECT_EQ(search(m, {}, page), all);
  }
}

// A zero maximum delivers nothing, moves nothing forward and does not end the search; after all
// six handles, further calls return OK with a count of 0 until C_FindObjectsFinal.
TEST_F(Search, EmptyCallsNeitherDeliverNorEnd) {
  CK_ATTRIBUTE none{};
  ASSERT_EQ(m->C_FindObjectsInit(1, &none, 0), CKR_OK);
  CK_OBJECT_HANDLE h[8] = {};
  CK_ULONG count = 77;
  EXPECT_EQ(m->C_FindObjects(1, nullptr, 0, &count), CKR_OK);
  EXPECT_EQ(count, 0u);
  ASSERT_EQ(m->C_FindObjects(1, h, 3, &count), CKR_OK);
  ASSERT_EQ(count, 3u);
  count = 77;
  EXPECT_EQ(m->C_FindObjects(1, h + 3, 0, &count), CKR_OK);
  EXPECT_EQ(count, 0u);
  ASSERT_EQ(m->C_FindObjects(1, h + 3, 5, &count), CKR_OK);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(std::vector<CK_OBJECT_HANDLE>(h, h + 6), handles_of(order, true, true));
  // h was zero-filled, so a seventh handle written by mistake would show up here.
  EXPECT_EQ(h[6], 0u);  // never past the handles delivered
  for (int i = 0; i < 2; ++i) {
    count = 77;
    EXPECT_EQ(m->C_FindObjects(1, h, 8, &count), CKR_OK);
    EXPECT_EQ(count, 0u);
  }
  EXPECT_EQ(m->C_FindObjectsFinal(1), CKR_OK);
}

// The list is fixed by the first call that delivers: files added later
// wait for the next search.
TEST_F(Search, ResultsFixedByFirstDelivery) {
  CK_ATTRIBUTE none{};
  ASSERT_EQ(m->C_FindObjectsInit(1, &none, 0), CKR_OK);
  CK_OBJECT_HANDLE h;
  CK_ULONG count = 0;
  ASSERT_EQ(m->C_FindObjects(1, &h, 1, &count), CKR_OK);
  // 40.cer is a copy of certificate 5, which raises the next full search from six to eight
  // handles.
  write_file(cert_path("40.cer"), der[5]);
  std::vector<CK_OBJECT_HANDLE> rest;
  while (m->C_FindObjects(1, &h, 1, &count) == CKR_OK && count == 1) rest.push_back(h);
  EXPECT_EQ(rest.size(), 5u);
  EXPECT_EQ(m->C_FindObjectsFinal(1), CKR_OK);
  EXPECT_EQ(search(m, {}).size(), 8u);
}

// Only session 1 is open, so session 2 is an invalid handle throughout this test.
TEST_F(Search, CheckOrder) {
  CK_ATTRIBUTE none{};
  CK_OBJECT_HANDLE h;
  CK_ULONG count = 77;

  // No search yet: the operation check comes before the handle.
  EXPECT_EQ(m->C_FindObjects(2, nullptr, 1, nullptr), CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_EQ(m->C_FindObjectsFinal(2), CKR_OPERATION_NOT_INITIALIZED);
  // The session check comes before the template check: the null template with a count of 1 only
  // fails on session 1.
  EXPECT_EQ(m->C_FindObjectsInit(2, nullptr, 1), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(m->C_FindObjectsInit(1, nullptr, 1), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(m->C_FindObjects(1, &h, 1, &count), CKR_OPERATION_NOT_INITIALIZED);

  // A null template with no entries finds all, as applications expect.
  ASSERT_EQ(m->C_FindObjectsInit(1, nullptr, 0), CKR_OK);
  // Room for eight handles although six are expected; the vector is cut to the count the call
  // returns.
  std::vector<CK_OBJECT_HANDLE> all(8);
  ASSERT_EQ(m->C_FindObjects(1, all.data(), all.size(), &count), CKR_OK);
  all.resize(count);
  EXPECT_EQ(all, handles_of(order, true, true));
  ASSERT_EQ(m->C_FindObjectsFinal(1), CKR_OK);
  count = 77;

  ASSERT_EQ(m->C_FindObjectsInit(1, &none, 0), CKR_OK);
  // With a search active on session 1, session 2 gets OPERATION_ACTIVE rather than an
  // invalid-session answer.
  EXPECT_EQ(m->C_FindObjectsInit(2, nullptr, 0), CKR_OPERATION_ACTIVE);
  // Here session 2 fails on its handle, whereas with no search active the same call gave
  // OPERATION_NOT_INITIALIZED, so the active-search check comes first.
  EXPECT_EQ(m->C_FindObjects(2, nullptr, 1, nullptr), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(m->C_FindObjects(1, nullptr, 1, &count), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(m->C_FindObjects(1, &h, 1, nullptr), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(count, 77u);
  EXPECT_EQ(m->C_FindObjectsFinal(2), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(m->C_FindObjectsFinal(1), CKR_OK);
  EXPECT_EQ(m->C_FindObjectsFinal(1), CKR_OPERATION_NOT_INITIALIZED);

  // Not initialized comes first of all.
  ASSERT_EQ(m->C_FindObjectsInit(1, &none, 0), CKR_OK);
  // The search started just before stays pending across C_Finalize and C_Initialize.
  ASSERT_EQ(m->C_Finalize(nullptr), CKR_OK);
  EXPECT_EQ(m->C_FindObjectsInit(2, nullptr, 0), CKR_CRYPTOKI_NOT_INITIALIZED);
  EXPECT_EQ(m->C_FindObjects(2, nullptr, 1, nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
  EXPECT_EQ(m->C_FindObjectsFinal(2), CKR_CRYPTOKI_NOT_INITIALIZED);
  // Finalize ends nothing: the search goes on after a new C_Initialize.
  m.initialize();
  EXPECT_EQ(m->C_FindObjects(1, &h, 1, &count), CKR_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(m->C_FindObjectsFinal(1), CKR_OK);
}

// Closing the session ends the search without C_FindObjectsFinal; the
// next C_FindObjectsInit drops what it held (the sanitizer build checks
// that nothing leaks).
TEST_F(Search, ClosingTheSessionEndsTheSearch) {
  // The template combines an issuer with a value, so the ended search holds both criteria; closing
  // the session must drop them.
  const std::string issuer_a = name_der(X509_get_subject_name(ca_a.get()));
  for (bool close_all : {false, true}) {
    SCOPED_TRACE(close_all);
    std::vector<CK_ATTRIBUTE> tmpl = {attr_bytes(CKA_ISSUER, issuer_a),
                                      attr_bytes(CKA_VALUE, der[5])};
    ASSERT_EQ(m->C_FindObjectsInit(1, tmpl.data(), tmpl.size()), CKR_OK);
    CK_OBJECT_HANDLE h;
    CK_ULONG count = 0;
    // Delivering one handle fixes the result list before the session is closed.
    ASSERT_EQ(m->C_FindObjects(1, &h, 1, &count), CKR_OK);
    if (close_all) {
      ASSERT_EQ(m->C_CloseAllSessions(1), CKR_OK);
      // C_CloseAllSessions leaves no session open, so one is opened again for the searches that
      // follow.
      m.open_session();
    } else {
      ASSERT_EQ(m->C_CloseSession(1), CKR_OK);
    }
    EXPECT_EQ(m->C_FindObjects(1, &h, 1, &count), CKR_OPERATION_NOT_INITIALIZED);
    // A fresh certificate search still finds all three certificates, so nothing from the ended
    // search carries over.
    EXPECT_EQ(search(m, {attr(CKA_CLASS, kCert)}), handles_of(order, true, false));
  }
}

// Three rejected items must produce exactly three log messages, all written to the test HOME's
// log.
TEST_F(Search, LogsUnhandledClassAndAttribute) {
  const CK_ULONG label = 0;
  std::vector<CK_ATTRIBUTE> tmpl = {attr(CKA_CLASS, kVendor)};
  EXPECT_EQ(search(m, tmpl), std::vector<CK_OBJECT_HANDLE>{});
  tmpl = {attr(CKA_LABEL, label)};
  EXPECT_EQ(m->C_FindObjectsInit(1, tmpl.data(), 1), CKR_ATTRIBUTE_TYPE_INVALID);
  // Needs a 64-bit CK_ULONG; the log shows only the low 32 bits, 0x34567890.
  const CK_ULONG vendor_type = 0x1234567890ULL;
  tmpl = {attr(vendor_type, label)};
  EXPECT_EQ(m->C_FindObjectsInit(1, tmpl.data(), 1), CKR_ATTRIBUTE_TYPE_INVALID);

  // Matches the timestamp and bracketed tag that begin each log message.
  const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[2\.1\.5\] )";
  // The class message is followed by a blank line, and the attribute type is padded to a fixed
  // width, so 0x3 appears after spaces.
  const std::regex expected(
      stamp + "Tipo de classe nao tratado em C_FindObjectsInit: 0x80000001\n\n" +
      stamp + "Tipo de atributo nao tratado em C_FindObjectsInit:      0x3\n" +
      stamp + "Tipo de atributo nao tratado em C_FindObjectsInit: 0x34567890\n");
  const std::string log = home.log();
  // regex_match must match the whole log, so any additional message also makes this fail.
  EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

}  // namespace
