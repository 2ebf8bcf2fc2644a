#include "objects/cert_values.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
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
  unsigned char* der = nullptr;
  const int len = i2d_X509_NAME(name, &der);
  if (len < 0) return std::nullopt;
  std::unique_ptr<unsigned char, OpenSslFreer> owned(der);
  return std::string(reinterpret_cast<const char*>(der), len);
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
  return values;
}
