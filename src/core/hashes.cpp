/*
 * Two tables searched linearly by mechanism type: the supported hashes with their lengths and DER
 * prefixes, and the hash-with-RSA mechanisms. Each HashSignRow names its hash by mechanism, so
 * hash_row of that field finds its HashRow, and its flag separates PSS mechanisms from PKCS ones.
 * digest_info builds the prefix followed by a digest.
 */
#include "core/hashes.h"

#include <iterator>

namespace {

// The DER prefixes of RFC 8017, section 9.2, note 1.
constexpr char kSha1Prefix[] = "\x30\x21\x30\x09\x06\x05\x2b\x0e\x03\x02\x1a\x05\x00\x04\x14";
constexpr char kSha224Prefix[] =
    "\x30\x2d\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x04\x05\x00\x04\x1c";
constexpr char kSha256Prefix[] =
    "\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20";
constexpr char kSha384Prefix[] =
    "\x30\x41\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x02\x05\x00\x04\x30";
constexpr char kSha512Prefix[] =
    "\x30\x51\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x03\x05\x00\x04\x40";

// Lengths use sizeof minus the literal's terminating NUL rather than strlen, since the prefixes
// contain zero bytes.
constexpr HashRow kHashes[] = {
    {CKM_SHA_1, "SHA-1", CKG_MGF1_SHA1, EVP_sha1, 20, kSha1Prefix, sizeof kSha1Prefix - 1},
    {CKM_SHA224, "SHA-224", CKG_MGF1_SHA224, EVP_sha224, 28, kSha224Prefix, sizeof kSha224Prefix - 1},
    {CKM_SHA256, "SHA-256", CKG_MGF1_SHA256, EVP_sha256, 32, kSha256Prefix, sizeof kSha256Prefix - 1},
    {CKM_SHA384, "SHA-384", CKG_MGF1_SHA384, EVP_sha384, 48, kSha384Prefix, sizeof kSha384Prefix - 1},
    {CKM_SHA512, "SHA-512", CKG_MGF1_SHA512, EVP_sha512, 64, kSha512Prefix, sizeof kSha512Prefix - 1},
};

constexpr HashSignRow kHashSigns[] = {
    {CKM_SHA1_RSA_PKCS, CKM_SHA_1, false},
    {CKM_SHA224_RSA_PKCS, CKM_SHA224, false},
    {CKM_SHA256_RSA_PKCS, CKM_SHA256, false},
    {CKM_SHA384_RSA_PKCS, CKM_SHA384, false},
    {CKM_SHA512_RSA_PKCS, CKM_SHA512, false},
    {CKM_SHA1_RSA_PKCS_PSS, CKM_SHA_1, true},
    {CKM_SHA224_RSA_PKCS_PSS, CKM_SHA224, true},
    {CKM_SHA256_RSA_PKCS_PSS, CKM_SHA256, true},
    {CKM_SHA384_RSA_PKCS_PSS, CKM_SHA384, true},
    {CKM_SHA512_RSA_PKCS_PSS, CKM_SHA512, true},
};

}  // namespace

// Null for any type not in the table, which callers have to handle.
const HashRow* hash_row(CK_MECHANISM_TYPE hash) {
  for (const HashRow& row : kHashes)
    if (row.hash == hash) return &row;
  return nullptr;
}

const HashSignRow* hash_sign_row(CK_MECHANISM_TYPE mechanism) {
  for (const HashSignRow& row : kHashSigns)
    if (row.mechanism == mechanism) return &row;
  return nullptr;
}

// digest has to point to at least row.length bytes; for the SHA-256 row the result is its prefix
// followed by 32 digest bytes.
std::string digest_info(const HashRow& row, const CK_BYTE* digest) {
  std::string info(row.digest_info_prefix, row.digest_info_prefix_len);
  info.append(reinterpret_cast<const char*>(digest), row.length);
  return info;
}
