// Attribute values worked out from a parsed certificate.
#pragma once

#include <openssl/x509.h>

#include <optional>
#include <string>

// Everything the attributes and the name searches need from one version of
// a certificate file, worked out once when the file is parsed. A value
// OpenSSL could not produce is empty, and asking for it is an error.
struct Certificado {
  // The file's bytes, when they were small enough to keep; otherwise the
  // file is read again whenever they are asked for.
  std::optional<std::string> content;
  std::optional<std::string> label;
  std::optional<std::string> issuer;   // DER of the issuer Name
  std::optional<std::string> subject;  // DER of the subject Name
  std::string serial;
  std::string modulus;
};

// The serial number in decimal, negative ones with "-".
std::optional<std::string> serieDecimal(const X509* cert);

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

// The values of a parsed certificate (all but the file's content).
Certificado extrairValores(const X509* cert);
