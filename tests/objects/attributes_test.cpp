// C_GetAttributeValue: every attribute of both objects for certificates of
// several shapes, checked against values worked out here with OpenSSL, and
// the length protocol with its result codes.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include <cstring>

#include "objects_support.h"
#include "support/test_certs.h"

namespace {

using namespace testcerts;

// Copies the in-memory bytes of a CK_ULONG, eight of them, so CKA_CLASS, CKA_CERTIFICATE_TYPE,
// CKA_KEY_TYPE and CKA_ID values can be compared byte for byte with the buffers the module fills.
std::string ulong_bytes(CK_ULONG v) { return std::string(reinterpret_cast<const char*>(&v), 8); }
// A CK_BBOOL value is a single byte, 1 for true and 0 for false.
std::string bool_byte(bool v) { return std::string(1, v ? '\1' : '\0'); }

// Gives the big-endian magnitude of the number, exactly BN_num_bytes long, with no leading zero
// byte.
std::string bn_bytes(const BIGNUM* bn) {
  std::string out(BN_num_bytes(bn), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

// What CKA_MODULUS should hold for the key, worked out from the key itself:
// the first 256 bytes of an RSA modulus; for an EC key the encoded point
// from its byte 9 on (the public key bit string's contents are the point),
// zero-filled.
std::string expected_modulus(EVP_PKEY* key) {
  std::string bytes;
  if (EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) {
    BIGNUM* n = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n), 1);
    bytes = bn_bytes(n);
    BN_free(n);
    // A 2048-bit modulus is already 256 bytes; a 4096-bit one is 512 bytes, and only its first 256
    // are kept.
    bytes.resize(256);
    return bytes;
  }
  unsigned char point[200];
  size_t len = 0;
  EXPECT_EQ(EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point,
                                            sizeof point, &len),
            1);
  bytes.assign(reinterpret_cast<char*>(point) + 9, len - 9);
  // For a 65-byte encoded point, 56 bytes are kept and then followed by 200 zero bytes.
  bytes.resize(256, '\0');
  return bytes;
}

enum class KeyKind { kRsa2048, kRsa4096, kEc };

// One certificate shape and what the module must answer for it. serial_hex goes to make_cert;
// label is the expected CKA_LABEL, "(decimal serial) commonName"; serial_bytes is the expected
// CKA_SERIAL_NUMBER, the serial's magnitude. For example, "A1B" is 2587, which gives the label
// "(2587) RADIZ RERAV" and the bytes 0a 1b.
struct CertCase {
  const char* what;
  KeyKind key;
  const char* serial_hex;
  Name subject;
  std::string trailing;
  std::string label;
  std::string serial_bytes;
};

void PrintTo(const CertCase& c, std::ostream* os) { *os << c.what; }

// This is longer than the 999 bytes of commonName that a label keeps.
const std::string kLongCn(1200, 'x');

// The serial bytes never carry a DER sign byte: C511223344556677 (14200168703661008503) has its
// high bit set but stays 8 bytes, and -1F4 gives the label "(-500) Neg" with the magnitude 01 f4.
// Trailing bytes are appended to the file, and CKA_VALUE must return them too.
const CertCase kCertCases[] = {
    {"plain", KeyKind::kRsa2048, "A1B", {{"C", "BR"}, {"CN", "RADIZ RERAV"}}, "",
     "(2587) RADIZ RERAV", "\x0a\x1b"},
    {"serial with a leading zero byte in DER", KeyKind::kRsa2048, "C511223344556677",
     {{"CN", "High Bit"}}, "", "(14200168703661008503) High Bit",
     "\xc5\x11\x22\x33\x44\x55\x66\x77"},
    {"negative serial", KeyKind::kRsa2048, "-1F4", {{"CN", "Neg"}}, "", "(-500) Neg", "\x01\xf4"},
    {"no commonName", KeyKind::kRsa2048, "7", {{"O", "Org"}, {"C", "BR"}}, "", "(7) ", "\x07"},
    {"first of two commonNames", KeyKind::kRsa2048, "8",
     {{"O", "Org"}, {"CN", "First"}, {"CN", "Second"}}, "", "(8) First", "\x08"},
    {"commonName cut at a zero byte", KeyKind::kRsa2048, "9",
     {{"CN", std::string("AB\0CD", 5)}}, "", "(9) AB", "\x09"},
    {"commonName cut at 999 bytes", KeyKind::kRsa2048, "A", {{"CN", kLongCn}}, "",
     "(10) " + kLongCn.substr(0, 999), "\x0a"},
    {"trailing bytes after the certificate", KeyKind::kRsa2048, "B", {{"CN", "T"}},
     std::string("\0\1trailing", 10), "(11) T", "\x0b"},
    {"RSA 4096", KeyKind::kRsa4096, "C", {{"CN", "Big"}}, "", "(12) Big", "\x0c"},
    {"EC P-256", KeyKind::kEc, "D", {{"CN", "Curve"}}, "", "(13) Curve", "\x0d"},
};

// These are the 15 types each object answers; every one of them has an entry in the want map
// below.
const CK_ATTRIBUTE_TYPE kAnswered[] = {
    CKA_CLASS,   CKA_TOKEN, CKA_PRIVATE, CKA_LABEL,     CKA_VALUE,
    CKA_CERTIFICATE_TYPE,   CKA_ISSUER,  CKA_SERIAL_NUMBER,
    CKA_KEY_TYPE, CKA_SUBJECT, CKA_ID,   CKA_SENSITIVE, CKA_MODULUS,
    CKA_EXTRACTABLE, CKA_ALWAYS_AUTHENTICATE};

class EveryAttribute : public ObjectsTest, public ::testing::WithParamInterface<CertCase> {};

TEST_P(EveryAttribute, BothObjects) {
  const CertCase& c = GetParam();
  PKey key = c.key == KeyKind::kEc ? make_ec_key()
                                   : make_rsa_key(c.key == KeyKind::kRsa4096 ? 4096 : 2048);
  PKey ca_key = make_rsa_key();
  // The leaf is signed by a separate CA, so CKA_ISSUER and CKA_SUBJECT differ.
  Cert ca = make_cert({ca_key.get(), "1", {{"O", "Test CA"}, {"CN", "Issuing CA"}}});
  Cert cert = make_cert({key.get(), c.serial_hex, c.subject, ca.get(), ca_key.get()});
  // The file name, the certificate handle and CKA_ID all use this number; the key object's handle
  // is kKey plus the same number.
  const CK_ULONG number = 4711;
  const std::string file = to_der(cert.get()) + c.trailing;
  write_file(cert_path("4711.cer"), file);

  const std::string issuer = name_der(X509_get_subject_name(ca.get()));
  const std::string subject = name_der(X509_get_subject_name(cert.get()));
  const std::string modulus = expected_modulus(key.get());
  // Both objects are read from the one certificate file. The key answers CKA_VALUE with nothing,
  // which the want map marks as "untouched".
  for (bool is_key : {false, true}) {
    SCOPED_TRACE(is_key ? "key object" : "certificate object");
    const std::map<CK_ATTRIBUTE_TYPE, std::string> want = {
        {CKA_CLASS, ulong_bytes(is_key ? CKO_PRIVATE_KEY : CKO_CERTIFICATE)},
        {CKA_TOKEN, bool_byte(true)},
        {CKA_PRIVATE, bool_byte(is_key)},
        {CKA_LABEL, c.label},
        {CKA_VALUE, is_key ? "untouched" : file},
        {CKA_CERTIFICATE_TYPE, ulong_bytes(CKC_X_509)},
        {CKA_ISSUER, issuer},
        {CKA_SERIAL_NUMBER, c.serial_bytes},
        {CKA_KEY_TYPE, ulong_bytes(CKK_RSA)},
        {CKA_SUBJECT, subject},
        {CKA_ID, ulong_bytes(number)},
        {CKA_SENSITIVE, bool_byte(true)},
        {CKA_MODULUS, modulus},
        {CKA_EXTRACTABLE, bool_byte(false)},
        {CKA_ALWAYS_AUTHENTICATE, bool_byte(false)},
    };
    // First pass learns every length, second receives every value.
    std::vector<CK_ATTRIBUTE> tmpl;
    // A null pointer with the length 9999 asks only for the length. An attribute without a value
    // keeps 9999, and that is how the "untouched" entries are recognised.
    for (CK_ATTRIBUTE_TYPE type : kAnswered) tmpl.push_back({type, nullptr, 9999});
    const CK_OBJECT_HANDLE handle = is_key ? kKey + number : number;
    ASSERT_EQ(m->C_GetAttributeValue(1, handle, tmpl.data(), tmpl.size()), CKR_OK);
    std::vector<std::string> values;
    // pValue points into these strings. Without the reserve, a reallocation would move them and
    // leave the earlier pointers dangling.
    values.reserve(tmpl.size());
    for (CK_ATTRIBUTE& entry : tmpl) {
      // A slot whose length was never answered gets a 9-byte buffer holding "untouched", so the
      // second pass can show that the module wrote nothing there.
      values.emplace_back(entry.ulValueLen == 9999 ? 9 : entry.ulValueLen, '?');
      if (entry.ulValueLen == 9999) std::memcpy(values.back().data(), "untouched", 9);
      entry.pValue = values.back().data();
    }
    ASSERT_EQ(m->C_GetAttributeValue(1, handle, tmpl.data(), tmpl.size()), CKR_OK);
    for (size_t i = 0; i < tmpl.size(); ++i) {
      SCOPED_TRACE(tmpl[i].type);
      const std::string& expected = want.at(tmpl[i].type);
      EXPECT_EQ(tmpl[i].ulValueLen, expected == "untouched" ? 9999 : expected.size());
      EXPECT_EQ(values[i], expected);
    }
  }
}

// The what strings contain spaces, which test names do not allow, so the cases are named by their
// index.
INSTANTIATE_TEST_SUITE_P(Certificates, EveryAttribute, ::testing::ValuesIn(kCertCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// 5.cer: serial 2587, commonName RADIZ RERAV, so an 18-byte label.
class Protocol : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    TestCert cert = make_test_cert(make_rsa_key(), {nullptr, "A1B", {{"CN", "RADIZ RERAV"}}});
    file = cert.der;
    write_file(cert_path("5.cer"), file);
  }
  std::string file;
};

struct Slot {
  CK_ATTRIBUTE_TYPE type;
  CK_ULONG len;  // 0: no buffer (length query)
};

struct ProtocolCase {
  const char* what;
  CK_OBJECT_HANDLE handle;
  std::vector<Slot> slots;
  CK_RV rv;
  std::vector<CK_ULONG> lens_after;  // ~0: the caller's length kept
  // Tells whether any byte of the slot's buffer changed.
  std::vector<bool> written;
};

// This marker in lens_after is replaced by the slot's own len when checking, meaning the caller's
// length must come back unchanged.
constexpr CK_ULONG kKept = ~0UL;

TEST_F(Protocol, LengthsAndResultCodes) {
  const CK_ULONG size = file.size();
  // The label is 18 bytes: "(2587) " is 7 and "RADIZ RERAV" is 11. When several entries fail, the
  // code returned is the failure of the last failing entry, whichever kind it is, and every entry
  // is still processed.
  const ProtocolCase cases[] = {
      {"lengths only", 5, {{CKA_VALUE, 0}, {CKA_LABEL, 0}}, CKR_OK, {size, 18}, {false, false}},
      {"exact buffers", 5, {{CKA_VALUE, size}, {CKA_LABEL, 18}}, CKR_OK, {size, 18}, {true, true}},
      {"larger buffer gets the length", 5, {{CKA_LABEL, 100}}, CKR_OK, {18}, {true}},
      {"too small learns the length", 5, {{CKA_LABEL, 4}}, CKR_BUFFER_TOO_SMALL, {18}, {false}},
      {"file too small", 5, {{CKA_VALUE, size - 1}}, CKR_BUFFER_TOO_SMALL, {size}, {false}},
      {"key has no value, and that is no error", kKey + 5, {{CKA_VALUE, 77}, {CKA_ID, 8}}, CKR_OK,
       {kKept, 8}, {false, true}},
      {"last failure wins: type", 5, {{CKA_LABEL, 4}, {CKA_SIGN, 1}}, CKR_ATTRIBUTE_TYPE_INVALID,
       {18, kKept}, {false, false}},
      {"last failure wins: size", 5, {{CKA_SIGN, 1}, {CKA_LABEL, 4}}, CKR_BUFFER_TOO_SMALL,
       {kKept, 18}, {false, false}},
      {"a failure does not stop the walk", kKey + 5, {{CKA_CLASS, 8}, {CKA_SIGN, 1}, {CKA_ID, 8}},
       CKR_ATTRIBUTE_TYPE_INVALID, {8, kKept, 8}, {true, false, true}},
  };
  for (const ProtocolCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> buffers;
    std::vector<CK_ATTRIBUTE> tmpl;
    // Each buffer gets 16 spare bytes of 0x5a, so a write past the given length or into a
    // length-only slot shows up. A slot with len 0 passes no pointer, so its buffer stays all
    // 0x5a.
    for (const Slot& s : c.slots) buffers.emplace_back(s.len + 16, '\x5a');
    for (size_t i = 0; i < c.slots.size(); ++i) {
      tmpl.push_back({c.slots[i].type, c.slots[i].len ? buffers[i].data() : nullptr,
                      c.slots[i].len});
    }
    EXPECT_EQ(m->C_GetAttributeValue(1, c.handle, tmpl.data(), tmpl.size()), c.rv);
    for (size_t i = 0; i < tmpl.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(tmpl[i].ulValueLen, c.lens_after[i] == kKept ? c.slots[i].len : c.lens_after[i]);
      const std::string& b = buffers[i];
      const bool touched = b.find_first_not_of('\x5a') != std::string::npos;
      EXPECT_EQ(touched, c.written[i]);
      // Never a byte past the length delivered.
      EXPECT_EQ(b.find_first_not_of('\x5a', c.written[i] ? tmpl[i].ulValueLen : 0),
                std::string::npos);
    }
  }
}

// Types outside kAnswered are refused on both objects, and the caller's length, 33, is left as it
// was.
TEST_F(Protocol, RefusedTypes) {
  for (CK_ATTRIBUTE_TYPE type : {CKA_SIGN, CKA_DECRYPT, CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT,
                                 CKA_APPLICATION, CKA_OBJECT_ID, CKA_START_DATE,
                                 CKA_VENDOR_DEFINED}) {
    SCOPED_TRACE(type);
    for (CK_OBJECT_HANDLE handle : {CK_OBJECT_HANDLE{5}, kKey + 5}) {
      CK_ATTRIBUTE entry{type, nullptr, 33};
      EXPECT_EQ(m->C_GetAttributeValue(1, handle, &entry, 1), CKR_ATTRIBUTE_TYPE_INVALID);
      EXPECT_EQ(entry.ulValueLen, 33u);
    }
  }
}

// No readable certificate: nothing in the template is touched, even what
// the handle alone would tell.
TEST_F(Protocol, UnreadableObjectTouchesNothing) {
  // An empty file counts as unreadable, in the same way as a handle with no file at all or the
  // all-ones handle.
  write_file(cert_path("6.cer"), "");
  for (CK_OBJECT_HANDLE handle : {CK_OBJECT_HANDLE{0}, CK_OBJECT_HANDLE{99}, kKey + 99,
                                  CK_OBJECT_HANDLE{6}, kKey + 6, ~CK_OBJECT_HANDLE{0}}) {
    SCOPED_TRACE(handle);
    CK_ULONG cls = 77;
    CK_ATTRIBUTE entry = attr(CKA_CLASS, cls);
    EXPECT_EQ(m->C_GetAttributeValue(1, handle, &entry, 1), CKR_DEVICE_ERROR);
    EXPECT_EQ(cls, 77u);
    EXPECT_EQ(entry.ulValueLen, 8u);
  }
}

// The session is checked first, then the template arguments, and only then the object. Handle 99
// has no file, yet a null template still gives CKR_ARGUMENTS_BAD rather than CKR_DEVICE_ERROR.
TEST_F(Protocol, CheckOrder) {
  CK_ULONG cls = 77;
  CK_ATTRIBUTE entry = attr(CKA_CLASS, cls);
  EXPECT_EQ(m->C_GetAttributeValue(2, 5, &entry, 1), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(m->C_GetAttributeValue(2, 5, nullptr, 0), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(m->C_GetAttributeValue(1, 5, &entry, 0), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(m->C_GetAttributeValue(1, 5, nullptr, 1), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(m->C_GetAttributeValue(1, 99, nullptr, 1), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(cls, 77u);

  // Answered during a search: attributes don't depend on it.
  CK_ATTRIBUTE none{};
  ASSERT_EQ(m->C_FindObjectsInit(1, &none, 0), CKR_OK);
  EXPECT_EQ(m->C_GetAttributeValue(1, 5, &entry, 1), CKR_OK);
  EXPECT_EQ(cls, CKO_CERTIFICATE);

  // Closing every session of slot 1 invalidates session 1 even though the module stays
  // initialized.
  ASSERT_EQ(m->C_CloseAllSessions(1), CKR_OK);
  EXPECT_EQ(m->C_GetAttributeValue(1, 5, &entry, 1), CKR_SESSION_HANDLE_INVALID);
  ASSERT_EQ(m->C_Finalize(nullptr), CKR_OK);
  // Once finalized, not-initialized is returned before both the bad session and the bad arguments
  // are looked at.
  EXPECT_EQ(m->C_GetAttributeValue(2, 99, nullptr, 0), CKR_CRYPTOKI_NOT_INITIALIZED);
}

}  // namespace
