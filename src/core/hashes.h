// The hashes the token digests with and signs the digests of: one row per
// hash mechanism, with what OpenSSL calls it, the MGF1 that goes with it in
// RSA-PSS, and the DigestInfo header that PKCS #1 v1.5 puts before it.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <string>

#include "pkcs11/cryptoki.h"

struct HashRow {
  CK_MECHANISM_TYPE hash;
  const char* name;  // as the log names it
  CK_RSA_PKCS_MGF_TYPE mgf;
  const EVP_MD* (*md)();
  std::size_t length;
  // DER of the DigestInfo up to the digest's own bytes.
  const char* digest_info_prefix;
  std::size_t digest_info_prefix_len;
};

// The row of a hash mechanism (CKM_SHA_1, CKM_SHA256, ...), or null.
const HashRow* hash_row(CK_MECHANISM_TYPE hash);

// A signing mechanism that hashes here first, and how it signs the digest.
struct HashSignRow {
  CK_MECHANISM_TYPE mechanism;  // CKM_SHA256_RSA_PKCS, ...
  CK_MECHANISM_TYPE hash;       // CKM_SHA256, ...
  bool pss;                     // signs the digest as CKM_RSA_PKCS_PSS
};

// The row of a hash-and-sign mechanism, or null.
const HashSignRow* hash_sign_row(CK_MECHANISM_TYPE mechanism);

// The largest digest any row makes.
constexpr std::size_t kMaxDigestLen = 64;

// The DigestInfo of a digest made with row.
std::string digest_info(const HashRow& row, const CK_BYTE* digest);
