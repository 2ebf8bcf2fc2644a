/*
 * Helpers for the object tests. They read an RSA key's modulus, exponent and SubjectPublicKeyInfo
 * DER through OpenSSL, run one complete find on session 1, and read one attribute with a length
 * query followed by a fetch. They also list directory names in readdir order and build expected
 * handle lists in which a key's handle is kKey plus its certificate's number. Failing calls are
 * recorded as gtest failures, not thrown, so a caller goes on with an empty or partial result.
 */
#include "objects_support.h"

#include <dirent.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/x509.h>

namespace {

// Asks OpenSSL for the named big-number parameter and writes it out in BN_num_bytes bytes,
// big-endian. A value of zero or a failed lookup (bn left null) gives an empty string.
std::string bn_param(EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &bn), 1) << name;
  if (bn == nullptr) return std::string();
  std::string bytes(BN_num_bytes(bn), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_free(bn);
  return bytes;
}

}  // namespace

std::string rsa_modulus(EVP_PKEY* key) { return bn_param(key, OSSL_PKEY_PARAM_RSA_N); }
std::string rsa_exponent(EVP_PKEY* key) { return bn_param(key, OSSL_PKEY_PARAM_RSA_E); }

std::string spki_der(EVP_PKEY* key) {
  // A null output pointer makes i2d_PUBKEY allocate the buffer, which is released with
  // OPENSSL_free below.
  unsigned char* der = nullptr;
  const int len = i2d_PUBKEY(key, &der);
  EXPECT_GT(len, 0);
  // A failed encoding (len of 0 or less) gives an empty string instead of a negative length.
  std::string bytes(reinterpret_cast<char*>(der), len > 0 ? len : 0);
  OPENSSL_free(der);
  return bytes;
}

std::vector<CK_OBJECT_HANDLE> search(Module& m, std::vector<CK_ATTRIBUTE> tmpl, CK_ULONG page) {
  std::vector<CK_OBJECT_HANDLE> found;
  CK_ATTRIBUTE none{};
  // An empty vector's data() may be null, so an empty template passes the address of a zeroed
  // attribute with a count of 0.
  EXPECT_EQ(m->C_FindObjectsInit(1, tmpl.empty() ? &none : tmpl.data(), tmpl.size()), CKR_OK);
  std::vector<CK_OBJECT_HANDLE> buffer(page);
  for (int calls = 0; calls < 100000; ++calls) {
    // Starting at ~0UL means a call that never writes count reads as more than page and ends the
    // loop. Example: with page 64 and 130 matches, the calls return 64, 64, 2 and then 0.
    CK_ULONG count = ~0UL;
    EXPECT_EQ(m->C_FindObjects(1, buffer.data(), page, &count), CKR_OK);
    if (count == 0 || count > page) break;
    found.insert(found.end(), buffer.begin(), buffer.begin() + count);
  }
  // Final runs even after an early break, so the next search on session 1 can call Init again.
  EXPECT_EQ(m->C_FindObjectsFinal(1), CKR_OK);
  return found;
}

std::string get_attribute(Module& m, CK_OBJECT_HANDLE handle, CK_ATTRIBUTE_TYPE type, CK_RV& rv) {
  // The first pass uses a null pValue to learn the length. The second pass fills a buffer of that
  // size and keeps the length it reports. rv holds the result of the last call made.
  CK_ATTRIBUTE entry{type, nullptr, 0};
  rv = m->C_GetAttributeValue(1, handle, &entry, 1);
  if (rv != CKR_OK) return std::string();
  std::string value(entry.ulValueLen, '\0');
  entry.pValue = value.data();
  rv = m->C_GetAttributeValue(1, handle, &entry, 1);
  value.resize(entry.ulValueLen);
  return value;
}

std::vector<std::string> readdir_names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* stream = opendir(dir.c_str());
  if (stream == nullptr) return names;
  while (const dirent* entry = readdir(stream)) names.emplace_back(entry->d_name);
  closedir(stream);
  return names;
}

std::vector<CK_OBJECT_HANDLE> handles_of(const std::vector<CK_ULONG>& numbers, bool certificates,
                                         bool keys) {
  std::vector<CK_OBJECT_HANDLE> handles;
  for (CK_ULONG n : numbers) {
    // Each certificate is followed by its key. Example: numbers {12, 7} give 12, kKey+12, 7,
    // kKey+7.
    if (certificates) handles.push_back(n);
    if (keys) handles.push_back(kKey + n);
  }
  return handles;
}
