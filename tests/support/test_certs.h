// Certificates made at test time with libcrypto: key pairs, self-signed or
// CA-issued X.509 certificates with a chosen serial number and subject, and
// their DER bytes. Keys never leave the test process.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testcerts {

struct PKeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
using PKey = std::unique_ptr<EVP_PKEY, PKeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

PKey make_rsa_key(int bits = 2048);
PKey make_ec_key();  // P-256

// Name entries in order, by short name ("CN", "O", "C", ...). Values are
// stored as UTF8String bytes as given, without the usual length limits, so
// that odd names (very long, with zero bytes) can be made.
using Name = std::vector<std::pair<std::string, std::string>>;

struct CertSpec {
  EVP_PKEY* key = nullptr;       // the subject's key pair
  std::string serial_hex = "1";  // may begin with "-" for a negative serial
  Name subject = {{"CN", "Test Certificate"}};
  const X509* issuer = nullptr;  // null: self-signed with key
  EVP_PKEY* issuer_key = nullptr;
  bool ca = false;               // adds basicConstraints CA:TRUE
};

Cert make_cert(const CertSpec& spec);

// A key pair and its certificate: the private key stays available to
// verify signatures made in the certificate's name.
struct TestCert {
  PKey key;
  Cert cert;
  std::string der;
};
TestCert make_test_cert(PKey key, CertSpec spec = {});

std::string to_der(const X509* cert);
std::string to_pem(const X509* cert);
std::string name_der(const X509_NAME* name);

}  // namespace testcerts
