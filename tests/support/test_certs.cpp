/*
 * Builds throwaway keys and X.509 certificates for tests with libcrypto, and turns every failed
 * library check into a std::runtime_error through check. The key makers set up an EVP_PKEY_CTX and
 * hand it to generate, which runs keygen and frees the context. make_cert fills a new X509 from a
 * CertSpec and signs it with the subject key or the issuer key. make_test_cert keeps the key, the
 * certificate and its DER together. to_der, to_pem and name_der turn certificates and names into
 * byte strings.
 */
#include "support/test_certs.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace testcerts {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// Takes ownership of ctx and frees it once keygen has succeeded; the returned PKey owns the new
// key.
PKey generate(EVP_PKEY_CTX* ctx) {
  EVP_PKEY* key = nullptr;
  check(EVP_PKEY_keygen(ctx, &key) == 1, "keygen");
  EVP_PKEY_CTX_free(ctx);
  return PKey(key);
}

// Each pair goes at the end of the name (loc -1), with an explicit length, so zero bytes inside a
// value are kept; an unknown short name makes the add fail, and check then throws.
void fill_name(X509_NAME* name, const Name& entries) {
  for (const auto& [field, value] : entries) {
    check(X509_NAME_add_entry_by_txt(name, field.c_str(), V_ASN1_UTF8STRING,
                                     reinterpret_cast<const unsigned char*>(value.data()),
                                     static_cast<int>(value.size()), -1, 0) == 1,
          "name entry");
  }
}

}  // namespace

PKey make_rsa_key(int bits) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
  check(ctx != nullptr && EVP_PKEY_keygen_init(ctx) == 1 &&
            EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits) == 1,
        "rsa keygen setup");
  return generate(ctx);
}

PKey make_ec_key() {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr);
  check(ctx != nullptr && EVP_PKEY_keygen_init(ctx) == 1 &&
            EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx, NID_X9_62_prime256v1) == 1,
        "ec keygen setup");
  return generate(ctx);
}

Cert make_cert(const CertSpec& spec) {
  check(spec.key != nullptr, "no key");
  Cert cert(X509_new());
  check(cert != nullptr, "X509_new");
  // A version value of 2 means X.509 v3, which is the version that carries extensions such as the
  // basicConstraints added below.
  X509_set_version(cert.get(), 2);

  BIGNUM* bn = nullptr;
  // BN_hex2bn returns the number of characters it parsed, so 0 means no leading hex digit; a
  // leading "-" yields a negative serial.
  check(BN_hex2bn(&bn, spec.serial_hex.c_str()) > 0, "serial");
  ASN1_INTEGER* serial = BN_to_ASN1_INTEGER(bn, nullptr);
  BN_free(bn);
  check(serial != nullptr, "serial");
  X509_set_serialNumber(cert.get(), serial);
  ASN1_INTEGER_free(serial);

  // Validity runs from one hour ago to 365 days ahead, that is 365*24*3600 = 31,536,000 seconds.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600);
  fill_name(X509_get_subject_name(cert.get()), spec.subject);
  // With no issuer, the subject name filled just above is also used as the issuer name, so the
  // subject must be filled first.
  const X509_NAME* issuer_name =
      spec.issuer ? X509_get_subject_name(spec.issuer) : X509_get_subject_name(cert.get());
  check(X509_set_issuer_name(cert.get(), issuer_name) == 1, "issuer");
  check(X509_set_pubkey(cert.get(), spec.key) == 1, "pubkey");

  if (spec.ca) {
    X509_EXTENSION* ext =
        X509V3_EXT_conf_nid(nullptr, nullptr, NID_basic_constraints, "critical,CA:TRUE");
    check(ext != nullptr && X509_add_ext(cert.get(), ext, -1) == 1, "basicConstraints");
    X509_EXTENSION_free(ext);
  }
  // A self-signed certificate is signed with spec.key; an issued certificate needs issuer_key, and
  // a null issuer_key throws here.
  EVP_PKEY* signer = spec.issuer ? spec.issuer_key : spec.key;
  check(signer != nullptr, "no issuer key");
  check(X509_sign(cert.get(), signer, EVP_sha256()) > 0, "sign");
  return cert;
}

TestCert make_test_cert(PKey key, CertSpec spec) {
  spec.key = key.get();
  Cert cert = make_cert(spec);
  std::string der = to_der(cert.get());
  return TestCert{std::move(key), std::move(cert), std::move(der)};
}

std::string to_der(const X509* cert) {
  unsigned char* der = nullptr;
  const int len = i2d_X509(cert, &der);
  check(len > 0, "i2d_X509");
  // DER can hold zero bytes, so it is copied with its explicit length; OPENSSL_free releases the
  // buffer that i2d_X509 allocated.
  std::string out(reinterpret_cast<char*>(der), len);
  OPENSSL_free(der);
  return out;
}

std::string to_pem(const X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  check(bio != nullptr && PEM_write_bio_X509(bio, cert) == 1, "PEM");
  char* data = nullptr;
  // data points into the BIO's own memory, so it is copied into out before BIO_free.
  const long len = BIO_get_mem_data(bio, &data);
  std::string out(data, len);
  BIO_free(bio);
  return out;
}

std::string name_der(const X509_NAME* name) {
  unsigned char* der = nullptr;
  const int len = i2d_X509_NAME(name, &der);
  check(len > 0, "i2d_X509_NAME");
  std::string out(reinterpret_cast<char*>(der), len);
  OPENSSL_free(der);
  return out;
}

}  // namespace testcerts
