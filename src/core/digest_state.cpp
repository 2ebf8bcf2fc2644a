#include "core/digest_state.h"

#include <openssl/evp.h>

#include <memory>

#include "core/log.h"

namespace {

using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Made on first use, always after C_Initialize has set OpenSSL up: at exit
// it is then destroyed before OpenSSL's own clean-up, registered earlier,
// has taken the digest's provider away.
MdCtxPtr& running() {
  static MdCtxPtr ctx(nullptr, EVP_MD_CTX_free);
  return ctx;
}

// A context ready to take SHA-1 data, in ctx.
CK_RV start_sha1(MdCtxPtr& ctx) {
  ctx.reset(EVP_MD_CTX_new());
  if (ctx == nullptr) {
    Log("Erro EVP_MD_CTX_new");
    return CKR_HOST_MEMORY;
  }
  if (EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1) {
    Log("Erro EVP_DigestInit_ex: SHA-1 indisponivel");
    return CKR_FUNCTION_FAILED;
  }
  return CKR_OK;
}

bool update(EVP_MD_CTX* ctx, const CK_BYTE* data, CK_ULONG len) {
  return EVP_DigestUpdate(ctx, data, len) == 1;
}

bool finish(EVP_MD_CTX* ctx, DigestValue& out) {
  unsigned int written = 0;
  return EVP_DigestFinal_ex(ctx, out.data(), &written) == 1 && written == kDigestLen;
}

}  // namespace

CK_RV digest_begin() {
  MdCtxPtr ctx(nullptr, EVP_MD_CTX_free);
  if (CK_RV rv = start_sha1(ctx); rv != CKR_OK) return rv;
  running() = std::move(ctx);
  return CKR_OK;
}

void digest_add(const CK_BYTE* data, CK_ULONG len) {
  MdCtxPtr& ctx = running();
  if (ctx == nullptr || update(ctx.get(), data, len)) return;
  Log("Erro EVP_DigestUpdate");
  ctx.reset();
}

CK_RV digest_finish(DigestValue& out) {
  MdCtxPtr ctx = std::move(running());
  if (ctx == nullptr) return CKR_FUNCTION_FAILED;
  if (!finish(ctx.get(), out)) {
    Log("Erro EVP_DigestFinal_ex");
    return CKR_FUNCTION_FAILED;
  }
  return CKR_OK;
}

void digest_release() { running().reset(); }

CK_RV digest_once(const CK_BYTE* data, CK_ULONG len, DigestValue& out) {
  MdCtxPtr ctx(nullptr, EVP_MD_CTX_free);
  if (CK_RV rv = start_sha1(ctx); rv != CKR_OK) return rv;
  if (!update(ctx.get(), data, len) || !finish(ctx.get(), out)) {
    Log("Erro calculando SHA-1");
    return CKR_FUNCTION_FAILED;
  }
  return CKR_OK;
}
