// The benchmark's certificates: 1,000 self-signed RSA-2048 certificates,
// each with a key of its own, made once and kept under the build directory
// (never in the repository), so that later runs and the SoftHSM2 token
// built from them see the same set.
#pragma once

#include <string>
#include <vector>

namespace bench {

constexpr int kCertificates = 1000;

struct CertSet {
  std::vector<std::string> der;  // certificate n + 1 at index n
  std::vector<std::string> key;  // its private key, PKCS #8 DER
  std::string digest;            // hex SHA-256 over every certificate, in order
};

// The set kept in `cache_dir`, made first when it is missing or incomplete.
CertSet load_cert_set(const std::string& cache_dir);

// "(n) Titular n": the label the module gives certificate n.
std::string label_of(int number);

}  // namespace bench
