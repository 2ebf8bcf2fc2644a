// Object search with the compatible profile: every attribute the objects
// answer is a criterion matched by value, objects come per certificate
// number in directory order (certificate, private key, public key), a
// number listed twice delivers its objects once, and a template no object
// answers finds nothing without failing or logging.
#include <openssl/x509.h>

#include <algorithm>
#include <functional>

#include "objects_support.h"
#include "support/test_certs.h"

namespace {

using namespace testcerts;

// 5 and 12 issued by "CA A", 9 by "CA B", each with a key of its own;
// 12.cer is listed twice (12.cer.bak) and carries bytes after its
// certificate; 3.cer is not a certificate.
class CompatSearch : public CompatObjectsTest {
 protected:
  // Builds the directory, then reads it back to learn the order in which the module must deliver
  // numbers.
  void SetUp() override {
    CompatObjectsTest::SetUp();
    ca_key = make_rsa_key();
    // Both CAs are signed with one key and differ in name and serial, so an issuer match depends
    // on the name bytes alone.
    ca_a = make_cert({ca_key.get(), "A", {{"CN", "CA A"}}, nullptr, nullptr, true});
    ca_b = make_cert({ca_key.get(), "B", {{"CN", "CA B"}}, nullptr, nullptr, true});
    issue(5, ca_a.get(), "Five", "");
    issue(9, ca_b.get(), "Nine", "");
    issue(12, ca_a.get(), "Twelve", "trailing bytes");
    write_file(cert_path("12.cer.bak"), read_file(cert_path("12.cer")));
    write_file(cert_path("3.cer"), "not a certificate");
    // std::stoul reads the leading digits, so "12.cer.bak" counts as 12 and "3.cer" as 3. order
    // keeps each number at its first place in the listing.
    for (const std::string& name : readdir_names(home.cert_dir())) {
      if (name == "." || name == "..") continue;
      const CK_ULONG n = std::stoul(name);
      if (std::find(order.begin(), order.end(), n) == order.end()) order.push_back(n);
    }
  }

  // Each issued certificate gets its own key, the decimal number as serial text and the given CN.
  // The file holds the DER followed by the trailing bytes.
  void issue(CK_ULONG n, const X509* ca, const std::string& cn, const std::string& trailing) {
    keys[n] = make_rsa_key();
    certs[n] = make_cert({keys[n].get(), std::to_string(n), {{"CN", cn}}, ca, ca_key.get()});
    write_file(cert_path(std::to_string(n) + ".cer"), to_der(certs[n].get()) + trailing);
  }

  // The objects of the listed numbers that pass the filter, in delivery
  // order: per number its certificate, private key, public key.
  std::vector<CK_OBJECT_HANDLE> objects(std::function<bool(CK_ULONG)> keep, bool certificate,
                                        bool private_key, bool public_key) const {
    // Builds the expected handle list from order, so the expectations follow whatever order
    // readdir gave.
    std::vector<CK_OBJECT_HANDLE> out;
    for (CK_ULONG n : order) {
      if (!keep(n)) continue;
      if (certificate) out.push_back(n);
      if (private_key) out.push_back(kKey + n);
      if (public_key) out.push_back(kPublicKey + n);
    }
    return out;
  }

  PKey ca_key;
  Cert ca_a, ca_b;
  // Keys and certificates by number, so cases can take one number's modulus, subject or DER.
  std::map<CK_ULONG, PKey> keys;
  std::map<CK_ULONG, Cert> certs;
  std::vector<CK_ULONG> order;  // each number once, as first listed
};

// Typed as their Cryptoki types, so each criterion has that type's size; a 4-byte class is
// refused, as the last test shows.
const CK_OBJECT_CLASS kCert = CKO_CERTIFICATE, kPriv = CKO_PRIVATE_KEY, kPub = CKO_PUBLIC_KEY,
                      kData = CKO_DATA, kVendorClass = 0x80000001UL;
const CK_KEY_TYPE kRsa = CKK_RSA, kEc = CKK_EC;
const CK_ULONG kId12 = 12, kId99 = 99, kId0 = 0;
const CK_BBOOL kTrue = CK_TRUE, kFalse = CK_FALSE;
const CK_ULONG kX509 = CKC_X_509;

TEST_F(CompatSearch, MatchesEveryEntryByValue) {
  const auto all = [](CK_ULONG) { return true; };
  // readable drops 3, whose number is listed but whose file is no certificate, so it has no key
  // values to match.
  const auto readable = [](CK_ULONG n) { return n != 3; };
  const auto from_a = [](CK_ULONG n) { return n == 5 || n == 12; };
  const auto only = [](CK_ULONG want) { return [want](CK_ULONG n) { return n == want; }; };

  const std::string issuer_a = name_der(X509_get_subject_name(ca_a.get()));
  const std::string issuer_b = name_der(X509_get_subject_name(ca_b.get()));
  // Drops the last byte of the CA A name, so a prefix match would wrongly find certificates 5 and
  // 12.
  const std::string issuer_prefix = issuer_a.substr(0, issuer_a.size() - 1);
  const std::string subject9 = name_der(X509_get_subject_name(certs[9].get()));
  // The DER INTEGER of serial 9: tag 02, length 1, value 09.
  const std::string serial9("\x02\x01\x09", 3);
  // file12 includes the trailing bytes and der12 does not; only the whole file matches CKA_VALUE.
  const std::string file12 = read_file(cert_path("12.cer"));
  const std::string der12 = to_der(certs[12].get());
  const std::string label9 = "(9) Nine";
  // A one-byte id 0x0C is compared as the number 12 and finds the same three objects as the 8-byte
  // id.
  const std::string short_id("\x0c", 1);
  const std::string modulus5 = rsa_modulus(keys[5].get());
  const std::string exponent = rsa_exponent(keys[5].get());
  const std::string spki5 = spki_der(keys[5].get());
  const CK_ULONG bits2048 = 2048;

  struct Case {
    const char* what;
    std::vector<CK_ATTRIBUTE> tmpl;
    std::vector<CK_OBJECT_HANDLE> want;
  };
  // 12.cer.bak adds no second set of objects for 12. Keys share their certificate's label, subject
  // and id, so those criteria find all three objects of a number.
  const Case cases[] = {
      {"empty template: each number once", {}, objects(all, true, true, true)},
      {"certificates", {attr(CKA_CLASS, kCert)}, objects(all, true, false, false)},
      {"private keys", {attr(CKA_CLASS, kPriv)}, objects(all, false, true, false)},
      {"public keys", {attr(CKA_CLASS, kPub)}, objects(all, false, false, true)},
      {"data", {attr(CKA_CLASS, kData)}, {}},
      {"vendor class", {attr(CKA_CLASS, kVendorClass)}, {}},
      {"token objects", {attr(CKA_TOKEN, kTrue)}, objects(all, true, true, true)},
      {"session objects", {attr(CKA_TOKEN, kFalse)}, {}},
      {"certificate type", {attr(CKA_CERTIFICATE_TYPE, kX509)}, objects(all, true, false, false)},
      {"public objects", {attr(CKA_PRIVATE, kFalse)}, objects(all, true, false, true)},
      {"RSA keys", {attr(CKA_KEY_TYPE, kRsa)}, objects(all, false, true, true)},
      {"EC keys", {attr(CKA_KEY_TYPE, kEc)}, {}},
      {"signing keys", {attr(CKA_SIGN, kTrue)}, objects(all, false, true, false)},
      {"verifying keys", {attr(CKA_VERIFY, kTrue)}, objects(all, false, false, true)},
      {"decrypting keys", {attr(CKA_DECRYPT, kTrue)}, {}},
      {"id: the three objects", {attr(CKA_ID, kId12)}, objects(only(12), true, true, true)},
      {"one-byte id is widened", {attr_bytes(CKA_ID, short_id)},
       objects(only(12), true, true, true)},
      {"private key by id", {attr(CKA_CLASS, kPriv), attr(CKA_ID, kId12)}, {kKey + 12}},
      {"id of no listed file", {attr(CKA_CLASS, kPriv), attr(CKA_ID, kId99)}, {}},
      {"id 0 is the number 0", {attr(CKA_ID, kId0)}, {}},
      {"label", {attr_bytes(CKA_LABEL, label9)}, objects(only(9), true, true, true)},
      {"label and class", {attr(CKA_CLASS, kPub), attr_bytes(CKA_LABEL, label9)},
       {kPublicKey + 9}},
      {"subject", {attr_bytes(CKA_SUBJECT, subject9)}, objects(only(9), true, true, true)},
      {"issuer", {attr_bytes(CKA_ISSUER, issuer_a)}, objects(from_a, true, false, false)},
      {"issuer is compared whole", {attr_bytes(CKA_ISSUER, issuer_prefix)}, {}},
      {"every criterion applies",
       {attr_bytes(CKA_ISSUER, issuer_a), attr_bytes(CKA_SUBJECT, subject9)}, {}},
      {"issuer and DER serial, as NSS looks a certificate up",
       {attr_bytes(CKA_ISSUER, issuer_b), attr_bytes(CKA_SERIAL_NUMBER, serial9)}, {9}},
      {"value: the whole file", {attr_bytes(CKA_VALUE, file12)}, {12}},
      {"value: certificate without the file's trailing bytes", {attr_bytes(CKA_VALUE, der12)},
       {}},
      {"modulus", {attr_bytes(CKA_MODULUS, modulus5)}, objects(only(5), false, true, true)},
      {"public exponent", {attr_bytes(CKA_PUBLIC_EXPONENT, exponent)},
       objects(readable, false, true, true)},
      {"key size", {attr(CKA_MODULUS_BITS, bits2048), attr(CKA_CLASS, kPub)},
       objects(readable, false, false, true)},
      {"public key info", {attr_bytes(CKA_PUBLIC_KEY_INFO, spki5)},
       objects(only(5), true, true, true)},
      {"key material is never compared", {attr_bytes(CKA_PRIME_1, modulus5)}, {}},
      {"an attribute no object has", {attr(CKA_CLASS, kCert), attr(CKA_OBJECT_ID, kId12)}, {}},
      {"a vendor attribute", {attr(CKA_VENDOR_DEFINED | 7, kTrue)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(search(m, c.tmpl), c.want);
  }
  // Nothing in the log: an unknown class or attribute is no error here.
  EXPECT_EQ(home.log(), "");
}

// What a search finds is what reading the attribute answers: every object
// found by a value gives that value back.
TEST_F(CompatSearch, FoundObjectsAnswerTheSearchedValue) {
  // Each value is read from one object and then searched for, so search and attribute reading must
  // agree byte for byte.
  for (CK_ATTRIBUTE_TYPE type : {CKA_LABEL, CKA_SUBJECT, CKA_MODULUS, CKA_PUBLIC_KEY_INFO}) {
    SCOPED_TRACE(type);
    // A private key and a public key of different numbers serve as sources.
    for (CK_OBJECT_HANDLE source : {kKey + 9, kPublicKey + 12}) {
      CK_RV rv = CKR_OK;
      const std::string value = get_attribute(m, source, type, rv);
      ASSERT_EQ(rv, CKR_OK);
      const std::vector<CK_OBJECT_HANDLE> found = search(m, {attr_bytes(type, value)});
      EXPECT_NE(std::find(found.begin(), found.end(), source), found.end());
      // rv is reused here; every object found must give back exactly the searched bytes.
      for (CK_OBJECT_HANDLE h : found) EXPECT_EQ(get_attribute(m, h, type, rv), value) << h;
    }
  }
}

TEST_F(CompatSearch, PagingDeliversEveryHandle) {
  const std::vector<CK_OBJECT_HANDLE> all = search(m, {});
  // Three handles per listed number, 3 included, with 12 counted once.
  ASSERT_EQ(all.size(), 3 * order.size());
  // Page sizes range from one handle per call to more than all the handles; each must yield the
  // same sequence.
  for (CK_ULONG page : {1, 2, 4, 100}) {
    SCOPED_TRACE(page);
    EXPECT_EQ(search(m, {}, page), all);
  }
}

// The checks of the entries stay those of the strict search.
TEST_F(CompatSearch, RefusedTemplatesLeaveNoSearch) {
  // 4 bytes against the 8 of CK_OBJECT_CLASS, so the class entry has the wrong length.
  const uint32_t short_class = CKO_CERTIFICATE;
  struct Case {
    const char* what;
    std::vector<CK_ATTRIBUTE> tmpl;
  };
  const Case cases[] = {
      {"null value", {{CKA_LABEL, nullptr, 8}}},
      {"empty value", {{CKA_ID, const_cast<CK_ULONG*>(&kId12), 0}}},
      {"class of 4 bytes", {attr(CKA_CLASS, short_class)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CK_ATTRIBUTE> tmpl = c.tmpl;
    // Each malformed entry is refused at C_FindObjectsInit, before any object is looked at.
    EXPECT_EQ(m->C_FindObjectsInit(1, tmpl.data(), tmpl.size()), CKR_ATTRIBUTE_VALUE_INVALID);
    CK_OBJECT_HANDLE h;
    CK_ULONG count = 77;
    // A refused init leaves no search open, so C_FindObjects reports that none was initialized.
    EXPECT_EQ(m->C_FindObjects(1, &h, 1, &count), CKR_OPERATION_NOT_INITIALIZED);
  }
  // After the refusals a fresh empty-template search still finds every object.
  EXPECT_EQ(search(m, {}).size(), 3 * order.size());
}

}  // namespace
