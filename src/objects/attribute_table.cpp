#include "objects/attribute_table.h"

#include <cstring>
#include <iterator>

#include "core/mechanisms.h"
#include "core/profile.h"

namespace {

using S = Source;

// Strict: the certificate and the key answer the same rows, the key with
// no value of its own. The key has no key material here: it answers with
// its certificate's names, serial, label, identifier and modulus, and is
// marked sensitive and not extractable. Values that are not true of an
// object (a certificate's key type) are answered all the same.
constexpr AttributeRow kStrictCertificate[] = {
    {CKA_CLASS, S::kUlong, CKO_CERTIFICATE},
    {CKA_TOKEN, S::kBool, CK_TRUE},
    {CKA_PRIVATE, S::kBool, CK_FALSE},
    {CKA_LABEL, S::kLabel, 0},
    {CKA_VALUE, S::kFileContent, 0},
    {CKA_CERTIFICATE_TYPE, S::kUlong, CKC_X_509},
    {CKA_ISSUER, S::kIssuer, 0},
    {CKA_SERIAL_NUMBER, S::kSerial, 0},
    {CKA_KEY_TYPE, S::kUlong, CKK_RSA},
    {CKA_SUBJECT, S::kSubject, 0},
    {CKA_ID, S::kNumber, 0},
    {CKA_SENSITIVE, S::kBool, CK_TRUE},
    {CKA_MODULUS, S::kModulusWindow, 0},
    {CKA_EXTRACTABLE, S::kBool, CK_FALSE},
    {CKA_ALWAYS_AUTHENTICATE, S::kBool, CK_FALSE},
};

constexpr AttributeRow kStrictPrivateKey[] = {
    {CKA_CLASS, S::kUlong, CKO_PRIVATE_KEY},
    {CKA_TOKEN, S::kBool, CK_TRUE},
    {CKA_PRIVATE, S::kBool, CK_TRUE},
    {CKA_LABEL, S::kLabel, 0},
    {CKA_VALUE, S::kUntouched, 0},
    {CKA_CERTIFICATE_TYPE, S::kUlong, CKC_X_509},
    {CKA_ISSUER, S::kIssuer, 0},
    {CKA_SERIAL_NUMBER, S::kSerial, 0},
    {CKA_KEY_TYPE, S::kUlong, CKK_RSA},
    {CKA_SUBJECT, S::kSubject, 0},
    {CKA_ID, S::kNumber, 0},
    {CKA_SENSITIVE, S::kBool, CK_TRUE},
    {CKA_MODULUS, S::kModulusWindow, 0},
    {CKA_EXTRACTABLE, S::kBool, CK_FALSE},
    {CKA_ALWAYS_AUTHENTICATE, S::kBool, CK_FALSE},
};

// Compatible: every object answers what is true of it as a Cryptoki object
// of its class, and what the applications that use the token read.
constexpr AttributeRow kCompatCertificate[] = {
    {CKA_CLASS, S::kUlong, CKO_CERTIFICATE},
    {CKA_TOKEN, S::kBool, CK_TRUE},
    {CKA_PRIVATE, S::kBool, CK_FALSE},
    {CKA_MODIFIABLE, S::kBool, CK_FALSE},
    {CKA_LABEL, S::kLabel, 0},
    {CKA_CERTIFICATE_TYPE, S::kUlong, CKC_X_509},
    {CKA_TRUSTED, S::kBool, CK_FALSE},
    {CKA_CERTIFICATE_CATEGORY, S::kUlong, 0},  // unspecified
    {CKA_START_DATE, S::kEmpty, 0},
    {CKA_END_DATE, S::kEmpty, 0},
    {CKA_SUBJECT, S::kSubject, 0},
    {CKA_ID, S::kNumber, 0},
    {CKA_ISSUER, S::kIssuer, 0},
    // NSS and GnuTLS compare it with the serial of certificates they hold,
    // as the DER INTEGER Cryptoki prescribes.
    {CKA_SERIAL_NUMBER, S::kSerialDer, 0},
    {CKA_VALUE, S::kFileContent, 0},
    {CKA_PUBLIC_KEY_INFO, S::kPublicKeyInfo, 0},
};

// An RSA signing key that never leaves the service: it signs and does
// nothing else, and its private parts are never seen.
constexpr AttributeRow kCompatPrivateKey[] = {
    {CKA_CLASS, S::kUlong, CKO_PRIVATE_KEY},
    {CKA_TOKEN, S::kBool, CK_TRUE},
    {CKA_PRIVATE, S::kBool, CK_TRUE},
    {CKA_MODIFIABLE, S::kBool, CK_FALSE},
    {CKA_LABEL, S::kLabel, 0},
    {CKA_KEY_TYPE, S::kUlong, CKK_RSA},
    {CKA_ID, S::kNumber, 0},
    {CKA_START_DATE, S::kEmpty, 0},
    {CKA_END_DATE, S::kEmpty, 0},
    {CKA_DERIVE, S::kBool, CK_FALSE},
    // Made elsewhere, with a mechanism the token cannot name.
    {CKA_LOCAL, S::kBool, CK_FALSE},
    {CKA_KEY_GEN_MECHANISM, S::kUlong, CK_UNAVAILABLE_INFORMATION},
    {CKA_ALLOWED_MECHANISMS, S::kSignMechanisms, 0},
    {CKA_SUBJECT, S::kSubject, 0},
    {CKA_SENSITIVE, S::kBool, CK_TRUE},
    {CKA_DECRYPT, S::kBool, CK_FALSE},
    {CKA_SIGN, S::kBool, CK_TRUE},
    {CKA_SIGN_RECOVER, S::kBool, CK_FALSE},
    {CKA_UNWRAP, S::kBool, CK_FALSE},
    {CKA_EXTRACTABLE, S::kBool, CK_FALSE},
    {CKA_ALWAYS_SENSITIVE, S::kBool, CK_TRUE},
    {CKA_NEVER_EXTRACTABLE, S::kBool, CK_TRUE},
    {CKA_WRAP_WITH_TRUSTED, S::kBool, CK_FALSE},
    // The service asks the user for every signature on the phone; the
    // token itself wants no login per use.
    {CKA_ALWAYS_AUTHENTICATE, S::kBool, CK_FALSE},
    {CKA_MODULUS, S::kRsaModulus, 0},
    {CKA_MODULUS_BITS, S::kModulusBits, 0},
    {CKA_PUBLIC_EXPONENT, S::kRsaExponent, 0},
    {CKA_PUBLIC_KEY_INFO, S::kPublicKeyInfo, 0},
    {CKA_VALUE, S::kSensitive, 0},
    {CKA_PRIVATE_EXPONENT, S::kSensitive, 0},
    {CKA_PRIME_1, S::kSensitive, 0},
    {CKA_PRIME_2, S::kSensitive, 0},
    {CKA_EXPONENT_1, S::kSensitive, 0},
    {CKA_EXPONENT_2, S::kSensitive, 0},
    {CKA_COEFFICIENT, S::kSensitive, 0},
};

// The public half of the key, from the certificate. Applications that
// look for a key's public half (libp11, for one) find it here; verifying
// is theirs to do, the token only signs.
constexpr AttributeRow kCompatPublicKey[] = {
    {CKA_CLASS, S::kUlong, CKO_PUBLIC_KEY},
    {CKA_TOKEN, S::kBool, CK_TRUE},
    {CKA_PRIVATE, S::kBool, CK_FALSE},
    {CKA_MODIFIABLE, S::kBool, CK_FALSE},
    {CKA_LABEL, S::kLabel, 0},
    {CKA_KEY_TYPE, S::kUlong, CKK_RSA},
    {CKA_ID, S::kNumber, 0},
    {CKA_START_DATE, S::kEmpty, 0},
    {CKA_END_DATE, S::kEmpty, 0},
    {CKA_DERIVE, S::kBool, CK_FALSE},
    {CKA_LOCAL, S::kBool, CK_FALSE},
    {CKA_KEY_GEN_MECHANISM, S::kUlong, CK_UNAVAILABLE_INFORMATION},
    {CKA_SUBJECT, S::kSubject, 0},
    {CKA_ENCRYPT, S::kBool, CK_FALSE},
    {CKA_VERIFY, S::kBool, CK_TRUE},
    {CKA_VERIFY_RECOVER, S::kBool, CK_FALSE},
    {CKA_WRAP, S::kBool, CK_FALSE},
    {CKA_TRUSTED, S::kBool, CK_FALSE},
    {CKA_MODULUS, S::kRsaModulus, 0},
    {CKA_MODULUS_BITS, S::kModulusBits, 0},
    {CKA_PUBLIC_EXPONENT, S::kRsaExponent, 0},
    {CKA_PUBLIC_KEY_INFO, S::kPublicKeyInfo, 0},
};

template <std::size_t N>
constexpr AttributeTable table(const AttributeRow (&rows)[N], Absent absent) {
  return {rows, N, absent};
}

constexpr AttributeTable kNoObject = {nullptr, 0, Absent::kLengthKept};

// By profile, then object kind.
constexpr AttributeTable kTables[kProfileCount][kObjectKindCount] = {
    {table(kStrictCertificate, Absent::kLengthKept), table(kStrictPrivateKey, Absent::kLengthKept),
     kNoObject},
    {table(kCompatCertificate, Absent::kLengthUnavailable),
     table(kCompatPrivateKey, Absent::kLengthUnavailable),
     table(kCompatPublicKey, Absent::kLengthUnavailable)},
};

std::string ulong_bytes(CK_ULONG value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// Every mechanism of the profile that signs with the token's key.
std::string sign_mechanisms() {
  const MechanismTable& mechanisms = mechanism_table();
  std::string list;
  for (std::size_t i = 0; i < mechanisms.info_count; ++i) {
    if (mechanisms.info[i].info.flags & CKF_SIGN) list += ulong_bytes(mechanisms.info[i].type);
  }
  return list;
}

// The bits of a big-endian number without leading zero bytes.
CK_ULONG bit_count(const std::string& number) {
  if (number.empty()) return 0;
  CK_ULONG bits = 8 * (number.size() - 1);
  for (auto top = static_cast<unsigned char>(number[0]); top != 0; top >>= 1) ++bits;
  return bits;
}

AttributeValue value(std::string bytes) { return {Outcome::kValue, std::move(bytes)}; }

AttributeValue value(const std::optional<std::string>& bytes) {
  if (!bytes) return {Outcome::kUnreadable, {}};
  return value(*bytes);
}

AttributeValue rsa_value(const Certificado& cert, std::string bytes) {
  if (cert.rsa_modulus.empty()) return {Outcome::kNotHeld, {}};
  return value(std::move(bytes));
}

}  // namespace

const AttributeTable& attribute_table(ObjectKind kind) {
  return kTables[profile_index()][static_cast<std::size_t>(kind)];
}

const AttributeRow* find_row(const AttributeTable& table, CK_ATTRIBUTE_TYPE type) {
  for (std::size_t i = 0; i < table.count; ++i) {
    if (table.rows[i].type == type) return &table.rows[i];
  }
  return nullptr;
}

bool from_handle(Source source) {
  switch (source) {
    case S::kUlong:
    case S::kBool:
    case S::kNumber:
    case S::kEmpty:
    case S::kSignMechanisms: return true;
    default: return false;
  }
}

AttributeValue attribute_value(const AttributeRow& row, CK_ULONG number, const Certificado* cert) {
  switch (row.source) {
    case S::kUlong: return value(ulong_bytes(row.constant));
    case S::kBool: return value(std::string(1, static_cast<char>(row.constant)));
    case S::kNumber: return value(ulong_bytes(number));
    case S::kEmpty: return value(std::string());
    case S::kSignMechanisms: return value(sign_mechanisms());
    default: break;
  }
  if (cert == nullptr) return {Outcome::kUnreadable, {}};
  switch (row.source) {
    case S::kLabel: return value(cert->label);
    case S::kIssuer: return value(cert->issuer);
    case S::kSubject: return value(cert->subject);
    case S::kSerial: return value(cert->serial);
    case S::kSerialDer: return value(cert->serial_der);
    case S::kModulusWindow: return value(cert->modulus);
    case S::kRsaModulus: return rsa_value(*cert, cert->rsa_modulus);
    case S::kRsaExponent: return rsa_value(*cert, cert->rsa_exponent);
    case S::kModulusBits: return rsa_value(*cert, ulong_bytes(bit_count(cert->rsa_modulus)));
    case S::kPublicKeyInfo: return value(cert->public_key_info);
    default: return {Outcome::kUnreadable, {}};
  }
}
