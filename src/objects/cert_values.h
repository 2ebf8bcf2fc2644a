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
  // What the compatible profile answers besides: the serial number as a
  // DER INTEGER, the SubjectPublicKeyInfo's DER, and the RSA key's modulus
  // and public exponent as big-endian unsigned bytes without leading zeros
  // (both empty when the key is not RSA).
  std::optional<std::string> serial_der;
  std::optional<std::string> public_key_info;
  std::string rsa_modulus;
  std::string rsa_exponent;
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

// The DER encoding of the serial number INTEGER (tag, length, content).
std::optional<std::string> codificarSerie(const X509* cert);

// The DER encoding of the subject's SubjectPublicKeyInfo.
std::optional<std::string> codificarChavePublica(const X509* cert);

// The RSA key's modulus and public exponent, as OpenSSL reads the key;
// false (both left empty) when the key is not an RSA key.
bool lerChaveRsa(const X509* cert, std::string& modulus, std::string& exponent);

// The values of a parsed certificate (all but the file's content).
Certificado extrairValores(const X509* cert);
