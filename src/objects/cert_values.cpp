#include "objects/cert_values.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

struct BnFreer {
  void operator()(BIGNUM* bn) const { BN_free(bn); }
};
struct OpenSslFreer {
  void operator()(void* p) const { OPENSSL_free(p); }
};

// The label has always taken the commonName through a 1000-byte buffer.
constexpr std::size_t kMaxCommonNameLen = 999;

// The first commonName's stored bytes (not converted to UTF-8: a
// BMPString keeps its UTF-16 bytes and so stops at its first zero byte).
std::string common_name(const X509* cert) {
  const X509_NAME* subject = X509_get_subject_name(cert);
  const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index < 0) return std::string();
  const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
  const auto* bytes = reinterpret_cast<const char*>(ASN1_STRING_get0_data(data));
  std::size_t len = std::min<std::size_t>(ASN1_STRING_length(data), kMaxCommonNameLen);
  len = std::find(bytes, bytes + len, '\0') - bytes;
  return std::string(bytes, len);
}

using BnPtr = std::unique_ptr<BIGNUM, BnFreer>;

// Big-endian, without leading zeros (BN_bn2bin's form); a zero is one
// zero byte, so that no answer is empty.
std::string unsigned_bytes(const BIGNUM* bn) {
  std::string bytes(std::max(BN_num_bytes(bn), 1), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
  return bytes;
}

// A DER encoding by one of OpenSSL's i2d functions.
template <class T>
std::optional<std::string> der_of(const T* value, int (*encode)(const T*, unsigned char**)) {
  if (value == nullptr) return std::nullopt;
  unsigned char* der = nullptr;
  const int len = encode(value, &der);
  if (len < 0) return std::nullopt;
  std::unique_ptr<unsigned char, OpenSslFreer> owned(der);
  return std::string(reinterpret_cast<const char*>(der), len);
}

}  // namespace

std::optional<std::string> serieDecimal(const X509* cert) {
  std::unique_ptr<BIGNUM, BnFreer> serial(
      ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr));
  if (!serial) return std::nullopt;
  std::unique_ptr<char, OpenSslFreer> decimal(BN_bn2dec(serial.get()));
  if (!decimal) return std::nullopt;
  return std::string(decimal.get());
}

std::optional<std::string> montarRotulo(const X509* cert) {
  const std::optional<std::string> serial = serieDecimal(cert);
  if (!serial) return std::nullopt;
  return "(" + *serial + ") " + common_name(cert);
}

std::string lerSerie(const X509* cert) {
  const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
  if (ASN1_STRING_length(serial) <= 0) return std::string();
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(serial)),
                     ASN1_STRING_length(serial));
}

std::optional<std::string> codificarNome(const X509_NAME* name) {
  return der_of(name, i2d_X509_NAME);
}

std::optional<std::string> codificarSerie(const X509* cert) {
  return der_of(X509_get0_serialNumber(cert), i2d_ASN1_INTEGER);
}

std::optional<std::string> codificarChavePublica(const X509* cert) {
  return der_of(X509_get_X509_PUBKEY(cert), i2d_X509_PUBKEY);
}

// Through OpenSSL's own reading of the key, whatever its size: the strict
// modulus (a fixed window of the bit string) is only right for 2048 bits.
bool lerChaveRsa(const X509* cert, std::string& modulus, std::string& exponent) {
  const EVP_PKEY* key = X509_get0_pubkey(cert);
  if (key == nullptr || !(EVP_PKEY_is_a(key, "RSA") || EVP_PKEY_is_a(key, "RSA-PSS")))
    return false;
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  // A key OpenSSL cannot read is an answer (no RSA values), not an error
  // to leave queued for the host application.
  ERR_set_mark();
  const bool read = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) == 1 &&
                    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e) == 1;
  ERR_pop_to_mark();
  BnPtr owned_n(n), owned_e(e);
  if (!read) return false;
  modulus = unsigned_bytes(n);
  exponent = unsigned_bytes(e);
  return true;
}

// The key's algorithm and size are not looked at. When the contents are
// shorter than 9 + 256 bytes (an EC key, RSA below 2048 bits) the bytes
// that exist past byte 9 come first and the rest is zero; nothing past the
// bit string is read. For longer RSA keys these are the modulus's leading
// 256 bytes.
std::string lerModulo(const X509* cert) {
  constexpr std::size_t kSkip = 9;
  std::string modulus(kModulusLen, '\0');
  const ASN1_BIT_STRING* bits = X509_get0_pubkey_bitstr(cert);
  if (bits == nullptr) return modulus;
  const std::size_t len = static_cast<std::size_t>(ASN1_STRING_length(bits));
  if (len <= kSkip) return modulus;
  const std::size_t take = std::min(len - kSkip, kModulusLen);
  std::memcpy(modulus.data(), ASN1_STRING_get0_data(bits) + kSkip, take);
  return modulus;
}

Certificado extrairValores(const X509* cert) {
  Certificado values;
  values.label = montarRotulo(cert);
  values.issuer = codificarNome(X509_get_issuer_name(cert));
  values.subject = codificarNome(X509_get_subject_name(cert));
  values.serial = lerSerie(cert);
  values.modulus = lerModulo(cert);
  values.serial_der = codificarSerie(cert);
  values.public_key_info = codificarChavePublica(cert);
  lerChaveRsa(cert, values.rsa_modulus, values.rsa_exponent);
  return values;
}
