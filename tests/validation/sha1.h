// The expected digests, made by OpenSSL's one-shot SHA1() rather than the
// EVP interface the module uses.
#pragma once

#include <openssl/sha.h>

#include <vector>

#include "pkcs11/cryptoki.h"

inline std::vector<CK_BYTE> sha1_of(const std::vector<CK_BYTE>& data) {
  std::vector<CK_BYTE> digest(SHA_DIGEST_LENGTH);
  SHA1(data.data(), data.size(), digest.data());
  return digest;
}
