// Attribute values worked out from a parsed certificate.
#pragma once

#include <openssl/x509.h>

#include <optional>
#include <string>

// "(serial) commonName": the serial number in decimal (negative ones with
// "-"), then the first commonName of the subject as stored, at most 999
// bytes and up to its first zero byte. Without a commonName the label
// ends after "(serial) ".
std::optional<std::string> montarRotulo(const X509* cert);

// The serial number's magnitude, big-endian, as OpenSSL holds it: no DER
// tag or length, no leading zero byte, no sign.
std::string lerSerie(const X509* cert);

// The DER encoding of a Name.
std::optional<std::string> codificarNome(const X509_NAME* name);

constexpr std::size_t kModulusLen = 256;

// Always 256 bytes: the public key bit string's contents from byte 9 on.
// For an RSA-2048 key these skip the RSAPublicKey's SEQUENCE header, the
// INTEGER header and the INTEGER's leading zero, leaving the modulus.
std::string lerModulo(const X509* cert);
