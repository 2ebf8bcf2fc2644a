/*
 * Makes a fixed set of numbered RSA certificate and key pairs once, caches them as DER files in a
 * directory under `cache_dir`, and loads them back on every call. `load_cert_set` looks for a
 * `complete` marker. If the marker is missing, it splits the numbers between the calling thread
 * and one more thread, and each writes `n.key` and `n.cer` through `make_range`. Once all files
 * are read, the certificates are hashed together into the set's digest, which later names caches
 * built from this set.
 */
#include "cert_set.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "support/temp_home.h"
#include "support/test_certs.h"

namespace fs = std::filesystem;

namespace bench {

namespace {

using namespace testcerts;

// Bump when the way the set is made changes.
constexpr const char* kSetName = "rsa2048-x1000-v1";

// Given a null pointer, `i2d_PrivateKey` allocates the DER buffer itself. The bytes are copied
// into the string and the buffer is freed. A length of zero or less throws.
std::string key_der(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  const int len = i2d_PrivateKey(key, &der);
  if (len <= 0) throw std::runtime_error("i2d_PrivateKey");
  std::string out(reinterpret_cast<char*>(der), len);
  OPENSSL_free(der);
  return out;
}

// Writes two lowercase hex digits per digest byte, so a 32-byte SHA-256 becomes 64 characters.
// `byte` holds the two digits and `snprintf`'s terminator.
std::string hex_sha256(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  std::string out;
  char byte[3];
  for (unsigned int i = 0; i < len; ++i) {
    std::snprintf(byte, sizeof byte, "%02x", md[i]);
    out += byte;
  }
  return out;
}

// Both bounds are inclusive. The serial is `n` in uppercase hex and the CN is `n` in decimal: n =
// 26 gives serial "1A", CN "Titular 26" and files `26.key` and `26.cer`.
void make_range(const std::string& dir, int from, int to) {
  for (int n = from; n <= to; ++n) {
    PKey key = make_rsa_key();
    char serial[16];
    std::snprintf(serial, sizeof serial, "%X", n);
    Cert cert =
        make_cert({key.get(), serial, {{"O", "Bench"}, {"CN", "Titular " + std::to_string(n)}}});
    write_file(dir + "/" + std::to_string(n) + ".key", key_der(key.get()));
    write_file(dir + "/" + std::to_string(n) + ".cer", to_der(cert.get()));
  }
}

}  // namespace

// For example, 7 gives "(7) Titular 7".
std::string label_of(int number) {
  return "(" + std::to_string(number) + ") Titular " + std::to_string(number);
}

CertSet load_cert_set(const std::string& cache_dir) {
  // `kSetName` is part of the path, so a new name makes a fresh directory instead of reusing the
  // old files.
  const std::string dir = cache_dir + "/" + kSetName;
  // The marker is written only after every pair exists. A run stopped midway leaves no marker, so
  // the next run makes the whole set again and overwrites the files.
  if (!fs::exists(dir + "/complete")) {
    std::cerr << "Making the certificate set in " << dir
              << " (once; RSA key generation takes a while)\n";
    fs::create_directories(dir);
    // With 1,000 certificates, `half` is 500: this thread makes 1 to 500 and the other thread
    // makes 501 to 1,000. With an odd count, the other thread takes the extra one.
    const int half = kCertificates / 2;
    std::thread other(make_range, dir, half + 1, kCertificates);
    make_range(dir, 1, half);
    other.join();
    write_file(dir + "/complete", "");
  }
  CertSet set;
  std::string all;
  for (int n = 1; n <= kCertificates; ++n) {
    set.der.push_back(read_file(dir + "/" + std::to_string(n) + ".cer"));
    set.key.push_back(read_file(dir + "/" + std::to_string(n) + ".key"));
    // An empty read of either file throws rather than yielding a short set.
    if (set.der.back().empty() || set.key.back().empty())
      throw std::runtime_error("incomplete certificate set in " + dir);
    // The certificates are joined in number order, so changing any certificate, or their order,
    // changes the digest.
    all += set.der.back();
  }
  set.digest = hex_sha256(all);
  return set;
}

}  // namespace bench
