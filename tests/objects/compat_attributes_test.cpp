// C_GetAttributeValue with the compatible profile: every attribute of the
// certificate, private-key and public-key objects for certificates of
// several shapes, checked against OpenSSL's own reading of the key and
// certificate; the rows where the two profiles differ, in both; and the
// Cryptoki conventions for refused and sensitive attributes.
#include <openssl/x509.h>

#include <cstring>
#include <map>
#include <optional>

#include "objects_support.h"
#include "support/test_certs.h"

namespace {

using namespace testcerts;

// The module writes this into ulValueLen for an entry it refuses, so the helpers below compare
// lengths against it.
constexpr CK_ULONG kUnavailable = CK_UNAVAILABLE_INFORMATION;
// A type in the vendor-defined range that no object answers; each refusal list below includes it,
// so unknown types are checked alongside known but inapplicable ones.
const CK_ATTRIBUTE_TYPE kVendorType = CKA_VENDOR_DEFINED | 0x4242;

// Copies the 8 in-memory bytes of a CK_ULONG, the form in which the module answers class, type, id
// and length attributes; the expected values here are built with it.
std::string ulong_bytes(CK_ULONG v) { return std::string(reinterpret_cast<const char*>(&v), 8); }
// A CK_BBOOL as one byte: 1 for true, 0 for false.
std::string bool_byte(bool v) { return std::string(1, v ? '\1' : '\0'); }

// The mechanisms the token lists with CKF_SIGN, as a CK_MECHANISM_TYPE
// array: what the key's CKA_ALLOWED_MECHANISMS must name.
std::string signing_mechanisms(Module& m) {
  // Two-call pattern: a null list asks only for the count, then the second call fills a vector of
  // that size.
  CK_ULONG count = 0;
  EXPECT_EQ(m->C_GetMechanismList(1, nullptr, &count), CKR_OK);
  std::vector<CK_MECHANISM_TYPE> types(count);
  EXPECT_EQ(m->C_GetMechanismList(1, types.data(), &count), CKR_OK);
  std::string list;
  for (CK_MECHANISM_TYPE type : types) {
    CK_MECHANISM_INFO info{};
    EXPECT_EQ(m->C_GetMechanismInfo(1, type, &info), CKR_OK);
    // Only mechanisms flagged CKF_SIGN go into the expected value, concatenated in the order the
    // token lists them, so the key's attribute must match both the set and the order.
    if (info.flags & CKF_SIGN) list += ulong_bytes(type);
  }
  return list;
}

enum class KeyKind { kRsa2048, kRsa4096, kRsa1024, kEc };

// One certificate shape: the key to certify, the serial passed to the certificate maker as hex,
// and the serial and label the module must answer for it.
struct ShapeCase {
  const char* what;
  KeyKind key;
  const char* serial_hex;
  std::string serial_der;  // the DER INTEGER, worked out by hand
  std::string label;
  CK_ULONG bits;           // 0: not an RSA key
};

// Worked serials: "A1B" is 0x0A1B = 2587, two content bytes with the top bit clear.
// "C511223344556677" has its top bit set, so DER puts 0x00 in front to keep it positive, giving
// nine bytes. "-1F4" is -500, which is 0xFE0C in two's complement. The label shows the serial in
// decimal, then the CN.
const ShapeCase kShapes[] = {
    {"RSA 2048", KeyKind::kRsa2048, "A1B", std::string("\x02\x02\x0a\x1b", 4),
     "(2587) RADIZ RERAV", 2048},
    {"RSA 4096, serial with a leading zero in DER", KeyKind::kRsa4096, "C511223344556677",
     std::string("\x02\x09\x00\xc5\x11\x22\x33\x44\x55\x66\x77", 11),
     "(14200168703661008503) RADIZ RERAV", 4096},
    {"RSA 1024, negative serial", KeyKind::kRsa1024, "-1F4", std::string("\x02\x02\xfe\x0c", 4),
     "(-500) RADIZ RERAV", 1024},
    {"EC P-256", KeyKind::kEc, "7", std::string("\x02\x01\x07", 3), "(7) RADIZ RERAV", 0},
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.what; }

// Any kind not named in the switch, here kRsa2048, gets a 2048-bit RSA key.
PKey key_for(KeyKind kind) {
  switch (kind) {
    case KeyKind::kRsa4096: return make_rsa_key(4096);
    case KeyKind::kRsa1024: return make_rsa_key(1024);
    case KeyKind::kEc: return make_ec_key();
    default: return make_rsa_key(2048);
  }
}

// Two passes over one template of every type: lengths, then values. An
// absent value (nullopt) must answer CKR_ATTRIBUTE_TYPE_INVALID with
// CK_UNAVAILABLE_INFORMATION and leave its buffer alone.
void expect_values(Module& m, CK_OBJECT_HANDLE handle,
                   const std::map<CK_ATTRIBUTE_TYPE, std::optional<std::string>>& want) {
  // any_absent fixes the expected return of both calls: a single absent entry makes the whole call
  // answer CKR_ATTRIBUTE_TYPE_INVALID, while the other entries must still be answered.
  bool any_absent = false;
  std::vector<CK_ATTRIBUTE> tmpl;
  for (const auto& [type, value] : want) {
    // First pass: a null pValue asks only for lengths. 9999 is no real answer, so every entry must
    // come back overwritten with its length or with CK_UNAVAILABLE_INFORMATION.
    tmpl.push_back({type, nullptr, 9999});
    any_absent |= !value.has_value();
  }
  const CK_RV expected_rv = any_absent ? CKR_ATTRIBUTE_TYPE_INVALID : CKR_OK;
  ASSERT_EQ(m->C_GetAttributeValue(1, handle, tmpl.data(), tmpl.size()), expected_rv);
  std::vector<std::string> buffers;
  buffers.reserve(tmpl.size());
  // Second pass sizes each buffer from the first pass's answer. An absent entry gets 16 bytes of
  // 0x5a, so the check can see that the module wrote nothing there.
  for (CK_ATTRIBUTE& entry : tmpl) {
    const bool absent = entry.ulValueLen == kUnavailable;
    buffers.emplace_back(absent ? 16 : entry.ulValueLen, '\x5a');
    entry.pValue = buffers.back().data();
    entry.ulValueLen = buffers.back().size();
  }
  ASSERT_EQ(m->C_GetAttributeValue(1, handle, tmpl.data(), tmpl.size()), expected_rv);
  std::size_t i = 0;
  // std::map iterates in key order both times, so the i-th template entry and buffer belong to the
  // i-th map element.
  for (const auto& [type, value] : want) {
    SCOPED_TRACE(type);
    if (value) {
      EXPECT_EQ(tmpl[i].ulValueLen, value->size());
      EXPECT_EQ(buffers[i], *value);
    } else {
      EXPECT_EQ(tmpl[i].ulValueLen, kUnavailable);
      EXPECT_EQ(buffers[i], std::string(16, '\x5a'));
    }
    ++i;
  }
}

// What a list of types answers, one entry a call, for the given code.
void expect_refused(Module& m, CK_OBJECT_HANDLE handle, std::vector<CK_ATTRIBUTE_TYPE> types,
                    CK_RV rv) {
  // One entry per call, so each return code belongs to that type alone. In a longer template, only
  // the last failure would be reported.
  for (CK_ATTRIBUTE_TYPE type : types) {
    SCOPED_TRACE(type);
    std::string buffer(64, '\x5a');
    CK_ATTRIBUTE entry{type, buffer.data(), buffer.size()};
    EXPECT_EQ(m->C_GetAttributeValue(1, handle, &entry, 1), rv);
    // A refused entry must set its length to unavailable and leave all 64 pattern bytes untouched.
    EXPECT_EQ(entry.ulValueLen, kUnavailable);
    EXPECT_EQ(buffer, std::string(64, '\x5a'));
  }
}

class CompatShapes : public CompatObjectsTest, public ::testing::WithParamInterface<ShapeCase> {};

// Certifies a key of the given shape with a separate CA and stores it as 4711.cer with extra bytes
// after the DER. It then reads the three objects of number 4711: the certificate at n, the private
// key at kKey + n and the public key at kPublicKey + n.
TEST_P(CompatShapes, EveryObjectAnswersWhatIsTrueOfIt) {
  const ShapeCase& c = GetParam();
  PKey key = key_for(c.key);
  PKey ca_key = make_rsa_key();
  Cert ca = make_cert({ca_key.get(), "1", {{"CN", "Issuing CA"}}});
  Cert cert = make_cert({key.get(), c.serial_hex, {{"CN", "RADIZ RERAV"}}, ca.get(), ca_key.get()});
  const CK_ULONG n = 4711;
  // The bytes after the certificate stay in the file; CKA_VALUE below must return the whole file,
  // trailing bytes included.
  const std::string file = to_der(cert.get()) + "trailing";
  write_file(cert_path("4711.cer"), file);

  const std::string subject = name_der(X509_get_subject_name(cert.get()));
  const std::string issuer = name_der(X509_get_subject_name(ca.get()));
  const std::string spki = spki_der(key.get());
  using Value = std::optional<std::string>;
  // Only the RSA shapes carry a bit size, so 0 marks the EC case. There modulus, exponent and size
  // are nullopt, and each key template answers CKR_ATTRIBUTE_TYPE_INVALID as a whole.
  const bool rsa = c.bits != 0;
  const Value modulus = rsa ? Value(rsa_modulus(key.get())) : std::nullopt;
  const Value exponent = rsa ? Value(rsa_exponent(key.get())) : std::nullopt;
  const Value bits = rsa ? Value(ulong_bytes(c.bits)) : std::nullopt;
  if (rsa) {
    // Checks the helpers' own output: the exponent is 65537 as three big-endian bytes, and the
    // modulus has no leading zero byte, e.g. 256 bytes for 2048 bits.
    EXPECT_EQ(*exponent, std::string("\x01\x00\x01", 3));
    EXPECT_EQ(modulus->size() * 8, c.bits);
  }
  const std::string t = bool_byte(true), f = bool_byte(false);

  {
    SCOPED_TRACE("certificate");
    // The certificate's id is the file number as 8 bytes, its dates are empty and its issuer is
    // the CA's subject name.
    expect_values(m, n,
                  {
                      {CKA_CLASS, ulong_bytes(CKO_CERTIFICATE)},
                      {CKA_TOKEN, t},
                      {CKA_PRIVATE, f},
                      {CKA_MODIFIABLE, f},
                      {CKA_LABEL, c.label},
                      {CKA_CERTIFICATE_TYPE, ulong_bytes(CKC_X_509)},
                      {CKA_TRUSTED, f},
                      {CKA_CERTIFICATE_CATEGORY, ulong_bytes(0)},
                      {CKA_START_DATE, ""},
                      {CKA_END_DATE, ""},
                      {CKA_SUBJECT, subject},
                      {CKA_ID, ulong_bytes(n)},
                      {CKA_ISSUER, issuer},
                      {CKA_SERIAL_NUMBER, c.serial_der},
                      {CKA_VALUE, file},
                      {CKA_PUBLIC_KEY_INFO, spki},
                  });
    // Key attributes, CKA_OBJECT_ID and CKA_APPLICATION are not attributes of the certificate
    // object.
    expect_refused(m, n,
                   {CKA_KEY_TYPE, CKA_MODULUS, CKA_SENSITIVE, CKA_SIGN, CKA_PRIVATE_EXPONENT,
                    CKA_OBJECT_ID, CKA_APPLICATION, kVendorType},
                   CKR_ATTRIBUTE_TYPE_INVALID);
  }
  {
    SCOPED_TRACE("private key");
    // The private key shares label, id and subject with its certificate. It can only sign, and
    // CKA_ALLOWED_MECHANISMS must equal the token's signing mechanisms.
    expect_values(m, kKey + n,
                  {
                      {CKA_CLASS, ulong_bytes(CKO_PRIVATE_KEY)},
                      {CKA_TOKEN, t},
                      {CKA_PRIVATE, t},
                      {CKA_MODIFIABLE, f},
                      {CKA_LABEL, c.label},
                      {CKA_KEY_TYPE, ulong_bytes(CKK_RSA)},
                      {CKA_ID, ulong_bytes(n)},
                      {CKA_START_DATE, ""},
                      {CKA_END_DATE, ""},
                      {CKA_DERIVE, f},
                      {CKA_LOCAL, f},
                      {CKA_KEY_GEN_MECHANISM, ulong_bytes(CK_UNAVAILABLE_INFORMATION)},
                      {CKA_ALLOWED_MECHANISMS, signing_mechanisms(m)},
                      {CKA_SUBJECT, subject},
                      {CKA_SENSITIVE, t},
                      {CKA_DECRYPT, f},
                      {CKA_SIGN, t},
                      {CKA_SIGN_RECOVER, f},
                      {CKA_UNWRAP, f},
                      {CKA_EXTRACTABLE, f},
                      {CKA_ALWAYS_SENSITIVE, t},
                      {CKA_NEVER_EXTRACTABLE, t},
                      {CKA_WRAP_WITH_TRUSTED, f},
                      {CKA_ALWAYS_AUTHENTICATE, f},
                      {CKA_MODULUS, modulus},
                      {CKA_MODULUS_BITS, bits},
                      {CKA_PUBLIC_EXPONENT, exponent},
                      {CKA_PUBLIC_KEY_INFO, spki},
                  });
    // The private parts of the key are withheld rather than unknown: they answer
    // CKR_ATTRIBUTE_SENSITIVE, not CKR_ATTRIBUTE_TYPE_INVALID.
    expect_refused(m, kKey + n,
                   {CKA_VALUE, CKA_PRIVATE_EXPONENT, CKA_PRIME_1, CKA_PRIME_2, CKA_EXPONENT_1,
                    CKA_EXPONENT_2, CKA_COEFFICIENT},
                   CKR_ATTRIBUTE_SENSITIVE);
    // Certificate attributes and public-key-only attributes are not answered by the private key.
    expect_refused(m, kKey + n,
                   {CKA_ISSUER, CKA_SERIAL_NUMBER, CKA_CERTIFICATE_TYPE, CKA_VERIFY, CKA_ENCRYPT,
                    CKA_TRUSTED, kVendorType},
                   CKR_ATTRIBUTE_TYPE_INVALID);
  }
  {
    SCOPED_TRACE("public key");
    // The public key is not private, can only verify, and answers the same modulus, size, exponent
    // and key info as the private key.
    expect_values(m, kPublicKey + n,
                  {
                      {CKA_CLASS, ulong_bytes(CKO_PUBLIC_KEY)},
                      {CKA_TOKEN, t},
                      {CKA_PRIVATE, f},
                      {CKA_MODIFIABLE, f},
                      {CKA_LABEL, c.label},
                      {CKA_KEY_TYPE, ulong_bytes(CKK_RSA)},
                      {CKA_ID, ulong_bytes(n)},
                      {CKA_START_DATE, ""},
                      {CKA_END_DATE, ""},
                      {CKA_DERIVE, f},
                      {CKA_LOCAL, f},
                      {CKA_KEY_GEN_MECHANISM, ulong_bytes(CK_UNAVAILABLE_INFORMATION)},
                      {CKA_SUBJECT, subject},
                      {CKA_ENCRYPT, f},
                      {CKA_VERIFY, t},
                      {CKA_VERIFY_RECOVER, f},
                      {CKA_WRAP, f},
                      {CKA_TRUSTED, f},
                      {CKA_MODULUS, modulus},
                      {CKA_MODULUS_BITS, bits},
                      {CKA_PUBLIC_EXPONENT, exponent},
                      {CKA_PUBLIC_KEY_INFO, spki},
                  });
    // The public key refuses signing, sensitivity, private material, the issuer and
    // CKA_ALLOWED_MECHANISMS as unknown types.
    expect_refused(m, kPublicKey + n,
                   {CKA_SIGN, CKA_SENSITIVE, CKA_VALUE, CKA_PRIVATE_EXPONENT, CKA_ISSUER,
                    CKA_ALLOWED_MECHANISMS, kVendorType},
                   CKR_ATTRIBUTE_TYPE_INVALID);
  }
}

// Test names use the index, so the descriptive text only appears through PrintTo.
INSTANTIATE_TEST_SUITE_P(Certificates, CompatShapes, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return "shape" + std::to_string(info.index); });

// The rows where the profiles differ, and some where they must not, asked
// with a 300-byte buffer (or the given smaller one).
struct DiffCase {
  const char* what;
  CK_OBJECT_HANDLE handle;
  CK_ATTRIBUTE_TYPE type;
  CK_ULONG buffer;
  // answers[0] is what the strict profile must give and answers[1] the compatible one;
  // BothProfiles picks the row by its parameter.
  struct Answer {
    CK_RV rv;
    CK_ULONG len;       // kKept: the caller's length stays
    std::string value;  // compared when the call wrote it
  } answers[2];         // strict, compatible
};

// kKept is a marker, not a length: the check turns it into the buffer size the caller passed in,
// meaning ulValueLen must stay unchanged.
constexpr CK_ULONG kKept = 0x4b4b4b4bUL;

// With parameter false no configuration is written (the Strict run). With true, the compatible
// profile is written before the base SetUp runs.
class BothProfiles : public ObjectsTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) home.write_config("perfil", "compat\n");
    ObjectsTest::SetUp();
    key = make_rsa_key();
    ca_key = make_rsa_key();
    ca = make_cert({ca_key.get(), "1", {{"CN", "Issuing CA"}}});
    // Serial "A1B" gives 2587, so the label is "(2587) RADIZ RERAV", 18 bytes, which the last case
    // relies on.
    cert = make_cert({key.get(), "A1B", {{"CN", "RADIZ RERAV"}}, ca.get(), ca_key.get()});
    write_file(cert_path("5.cer"), to_der(cert.get()));
  }
  PKey key, ca_key;
  Cert ca, cert;
};

TEST_P(BothProfiles, AnswersByProfile) {
  const std::size_t profile = GetParam() ? 1 : 0;
  const std::string n = rsa_modulus(key.get());
  const std::string issuer = name_der(X509_get_subject_name(ca.get()));
  const std::string t = bool_byte(true);
  // Strict refusals mostly keep the caller's length while compatible ones set it to unavailable;
  // device and handle errors keep it in both profiles.
  const DiffCase::Answer type_invalid_kept{CKR_ATTRIBUTE_TYPE_INVALID, kKept, ""};
  const DiffCase::Answer type_invalid_unavailable{CKR_ATTRIBUTE_TYPE_INVALID, kUnavailable, ""};
  const DiffCase::Answer sensitive{CKR_ATTRIBUTE_SENSITIVE, kUnavailable, ""};
  const DiffCase::Answer device_error{CKR_DEVICE_ERROR, kKept, ""};
  const DiffCase::Answer no_object{CKR_OBJECT_HANDLE_INVALID, kKept, ""};
  // An OK answer's length is the size of the value it writes.
  const auto ok = [](std::string v) { return DiffCase::Answer{CKR_OK, v.size(), v}; };

  // For the serial, strict answers only the magnitude bytes 0A 1B, while compatible answers the
  // full DER INTEGER with tag 02 and length 02 in front.
  const DiffCase cases[] = {
      {"certificate serial: magnitude, DER INTEGER", 5, CKA_SERIAL_NUMBER, 300,
       {ok("\x0a\x1b"), ok(std::string("\x02\x02\x0a\x1b", 4))}},
      {"certificate key type", 5, CKA_KEY_TYPE, 300,
       {ok(ulong_bytes(CKK_RSA)), type_invalid_unavailable}},
      {"certificate modulus", 5, CKA_MODULUS, 300, {ok(n), type_invalid_unavailable}},
      {"certificate trusted", 5, CKA_TRUSTED, 300, {type_invalid_kept, ok(bool_byte(false))}},
      {"key signs", kKey + 5, CKA_SIGN, 300, {type_invalid_kept, ok(t)}},
      {"key exponent", kKey + 5, CKA_PUBLIC_EXPONENT, 300,
       {type_invalid_kept, ok(std::string("\x01\x00\x01", 3))}},
      {"key size", kKey + 5, CKA_MODULUS_BITS, 300, {type_invalid_kept, ok(ulong_bytes(2048))}},
      {"key modulus", kKey + 5, CKA_MODULUS, 300, {ok(n), ok(n)}},
      {"key value", kKey + 5, CKA_VALUE, 300, {{CKR_OK, kKept, ""}, sensitive}},
      {"key private exponent", kKey + 5, CKA_PRIVATE_EXPONENT, 300, {type_invalid_kept, sensitive}},
      {"key issuer", kKey + 5, CKA_ISSUER, 300, {ok(issuer), type_invalid_unavailable}},
      {"unknown type", kKey + 5, kVendorType, 300, {type_invalid_kept, type_invalid_unavailable}},
      // Strict reads 0x100000005 as the key of number 0x80000005, which has
      // no file.
      {"public key handle", kPublicKey + 5, CKA_CLASS, 300,
       {device_error, ok(ulong_bytes(CKO_PUBLIC_KEY))}},
      {"public key with no file", kPublicKey + 6, CKA_CLASS, 300, {device_error, device_error}},
      {"beyond the public keys", kPublicKey + 0x80000000UL, CKA_CLASS, 300,
       {device_error, no_object}},
      {"last handle", ~CK_OBJECT_HANDLE{0}, CKA_CLASS, 300, {device_error, no_object}},
      {"key with no file", kKey + 99, CKA_CLASS, 300, {device_error, device_error}},
      {"too small learns the length", 5, CKA_LABEL, 4,
       {{CKR_BUFFER_TOO_SMALL, 18, ""}, {CKR_BUFFER_TOO_SMALL, 18, ""}}},
  };
  for (const DiffCase& c : cases) {
    SCOPED_TRACE(c.what);
    const DiffCase::Answer& want = c.answers[profile];
    // Each call gets a fresh buffer of 0x5a bytes sized by the case, and ulValueLen starts at that
    // size.
    std::string buffer(c.buffer, '\x5a');
    CK_ATTRIBUTE entry{c.type, buffer.data(), c.buffer};
    EXPECT_EQ(m->C_GetAttributeValue(1, c.handle, &entry, 1), want.rv);
    // Example: "too small learns the length" passes a buffer of 4 for an 18-byte label, so both
    // profiles must write 18 into ulValueLen and leave all four bytes as 0x5a.
    EXPECT_EQ(entry.ulValueLen, want.len == kKept ? c.buffer : want.len);
    // A written value must fill exactly its prefix, and the rest of the buffer stays 0x5a, so the
    // module wrote no more than it reported.
    if (want.rv == CKR_OK && want.len != kKept) {
      EXPECT_EQ(buffer.substr(0, want.value.size()), want.value);
      EXPECT_EQ(buffer.find_first_not_of('\x5a', want.value.size()), std::string::npos);
    } else {
      EXPECT_EQ(buffer, std::string(c.buffer, '\x5a'));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, BothProfiles, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Compat" : "Strict"; });

// 5.cer a certificate, 6.cer not one.
class CompatProtocol : public CompatObjectsTest {
 protected:
  // 6.cer exists but does not parse, so number 6 is listed but has no readable certificate behind
  // its three handles.
  void SetUp() override {
    CompatObjectsTest::SetUp();
    write_file(cert_path("5.cer"), make_test_cert(make_rsa_key(), {nullptr, "5"}).der);
    write_file(cert_path("6.cer"), "not a certificate");
  }
};

// Every entry is answered; the result is the code of the last that failed.
TEST_F(CompatProtocol, FailuresDoNotStopTheWalk) {
  struct Case {
    const char* what;
    std::vector<CK_ATTRIBUTE_TYPE> types;
    CK_RV rv;
    std::vector<CK_ULONG> lens;
  };
  // Traced on the private key of 5: CLASS answers 8, PRIME_1 is sensitive, ID answers 8, OBJECT_ID
  // is an unknown type, so the last failure gives TYPE_INVALID. In the second case, PRIME_1 fails
  // last, giving SENSITIVE.
  const Case cases[] = {
      {"type invalid last", {CKA_CLASS, CKA_PRIME_1, CKA_ID, CKA_OBJECT_ID},
       CKR_ATTRIBUTE_TYPE_INVALID, {8, kUnavailable, 8, kUnavailable}},
      {"sensitive last", {CKA_OBJECT_ID, CKA_SIGN, CKA_PRIME_1}, CKR_ATTRIBUTE_SENSITIVE,
       {kUnavailable, 1, kUnavailable}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CK_ATTRIBUTE> tmpl;
    // A null pValue with length 0 asks only for lengths, so there are no buffers to check.
    for (CK_ATTRIBUTE_TYPE type : c.types) tmpl.push_back({type, nullptr, 0});
    EXPECT_EQ(m->C_GetAttributeValue(1, kKey + 5, tmpl.data(), tmpl.size()), c.rv);
    for (std::size_t i = 0; i < tmpl.size(); ++i) EXPECT_EQ(tmpl[i].ulValueLen, c.lens[i]) << i;
  }
}

// No certificate behind the number: nothing is answered, even what the
// handle alone would tell, for any of the three objects.
TEST_F(CompatProtocol, UnreadableCertificateTouchesNothing) {
  // The handles of number 6 in all three object ranges.
  for (CK_OBJECT_HANDLE handle : {CK_OBJECT_HANDLE{6}, kKey + 6, kPublicKey + 6}) {
    SCOPED_TRACE(handle);
    CK_ULONG cls = 77;
    CK_ATTRIBUTE entry = attr(CKA_CLASS, cls);
    EXPECT_EQ(m->C_GetAttributeValue(1, handle, &entry, 1), CKR_DEVICE_ERROR);
    EXPECT_EQ(cls, 77u);
    // ulValueLen keeps the 8 that attr set. An unreadable certificate therefore fails before any
    // entry is answered, unlike a refused type, which is marked unavailable.
    EXPECT_EQ(entry.ulValueLen, 8u);
  }
}

}  // namespace
