/*
 * Wraps an OpenSSL digest context so that a hash can be fed in pieces: begin sets up the context
 * and records the hash row, add feeds bytes, and finish or peek produce the value. The context and
 * the row are the shared state. A failed add drops the context but keeps the row, so the final
 * call can still report the length it needs. digest_once reuses begin for its setup, then drives
 * the context directly over data given whole.
 */
#include "core/running_digest.h"

#include <string>

#include "core/log.h"

CK_RV RunningDigest::begin(const HashRow& hash) {
  // Dropped first, so a failed begin leaves nothing running rather than the earlier digest.
  release();
  std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
  if (ctx == nullptr) {
    Log("Erro EVP_MD_CTX_new");
    return CKR_HOST_MEMORY;
  }
  if (EVP_DigestInit_ex(ctx.get(), hash.md(), nullptr) != 1) {
    Log((std::string("Erro EVP_DigestInit_ex: ") + hash.name + " indisponivel").c_str());
    return CKR_FUNCTION_FAILED;
  }
  ctx_ = std::move(ctx);
  hash_ = &hash;
  return CKR_OK;
}

void RunningDigest::add(const CK_BYTE* data, std::size_t len) {
  if (ctx_ == nullptr || EVP_DigestUpdate(ctx_.get(), data, len) == 1) return;
  Log("Erro EVP_DigestUpdate");
  // The hash stays known, so the final call still tells the length it
  // needs before it answers the error.
  ctx_.reset();
}

CK_RV RunningDigest::finish(DigestValue& out) {
  // Moving the context out and clearing hash_ before any check releases the digest on every path,
  // failures included.
  std::unique_ptr<EVP_MD_CTX, CtxFree> ctx = std::move(ctx_);
  const HashRow* hash = hash_;
  hash_ = nullptr;
  if (ctx == nullptr) return CKR_FUNCTION_FAILED;
  unsigned int written = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out.bytes.data(), &written) != 1 || written != hash->length) {
    Log("Erro EVP_DigestFinal_ex");
    return CKR_FUNCTION_FAILED;
  }
  out.length = written;
  return CKR_OK;
}

CK_RV RunningDigest::peek(DigestValue& out) const {
  if (ctx_ == nullptr) return CKR_FUNCTION_FAILED;
  // Finalizing a copy keeps ctx_ open, so a repeated final call answers the same value again.
  std::unique_ptr<EVP_MD_CTX, CtxFree> copy(EVP_MD_CTX_new());
  unsigned int written = 0;
  if (copy == nullptr || EVP_MD_CTX_copy_ex(copy.get(), ctx_.get()) != 1 ||
      EVP_DigestFinal_ex(copy.get(), out.bytes.data(), &written) != 1 ||
      written != hash_->length) {
    Log("Erro EVP_DigestFinal_ex");
    return CKR_FUNCTION_FAILED;
  }
  out.length = written;
  return CKR_OK;
}

void RunningDigest::release() {
  ctx_.reset();
  hash_ = nullptr;
}

CK_RV digest_once(const HashRow& hash, const CK_BYTE* data, std::size_t len, DigestValue& out) {
  RunningDigest digest;
  if (CK_RV rv = digest.begin(hash); rv != CKR_OK) return rv;
  unsigned int written = 0;
  if (EVP_DigestUpdate(digest.ctx_.get(), data, len) != 1 ||
      EVP_DigestFinal_ex(digest.ctx_.get(), out.bytes.data(), &written) != 1 ||
      written != hash.length) {
    Log((std::string("Erro calculando ") + hash.name).c_str());
    return CKR_FUNCTION_FAILED;
  }
  out.length = written;
  return CKR_OK;
}
