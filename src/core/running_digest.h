// A digest made over data given in parts, with one of the token's hashes.
// Used by the digest operation and by the signing mechanisms that hash
// here first. Owners serialize their calls (the state lock).
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <memory>

#include "core/hashes.h"

struct DigestValue {
  std::array<CK_BYTE, kMaxDigestLen> bytes{};
  std::size_t length = 0;
};

class RunningDigest {
 public:
  // Starts a digest over no data, replacing any earlier one.
  // CKR_HOST_MEMORY or CKR_FUNCTION_FAILED (logged) when OpenSSL cannot
  // provide the hash; nothing is running then.
  CK_RV begin(const HashRow& hash);

  // Adds bytes. A failure is logged and loses the digest, so that finish
  // answers an error rather than the digest of part of the data.
  void add(const CK_BYTE* data, std::size_t len);

  // The digest of everything added since begin; releases it. 
  // CKR_FUNCTION_FAILED when there is no whole digest to give.
  CK_RV finish(DigestValue& out);

  // The digest of everything added so far, the digest running on: for a
  // final call that may have to be repeated. CKR_FUNCTION_FAILED as finish.
  CK_RV peek(DigestValue& out) const;

  void release();

  const HashRow* hash() const { return hash_; }

  // The length of the digest's value; 0 when none was begun.
  std::size_t length() const { return hash_ ? hash_->length : 0; }

 private:
  friend CK_RV digest_once(const HashRow&, const CK_BYTE*, std::size_t, DigestValue&);
  struct CtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
  };
  std::unique_ptr<EVP_MD_CTX, CtxFree> ctx_;
  const HashRow* hash_ = nullptr;
};

// The digest of one piece of data.
CK_RV digest_once(const HashRow& hash, const CK_BYTE* data, std::size_t len, DigestValue& out);
