#include "remote/tls_context.h"

#include <openssl/pem.h>

#include <mutex>

#include "remote/trust_anchors.h"

namespace {

constexpr int kVerifyDepth = 4;

std::mutex context_mutex;

// Never freed, not even at exit: OpenSSL's own clean-up may already have
// run by the time a static destructor of the module would, and a context
// freed after it would touch freed library state. It stays reachable from
// here for as long as the module is loaded.
SSL_CTX* shared_context = nullptr;

// Anchors that do not parse are skipped without a word: the others still
// make a usable store.
void add_trust_anchors(X509_STORE* store) {
  for (std::size_t i = 0; i < kTrustAnchorCount; ++i) {
    BioPtr pem(BIO_new_mem_buf(kTrustAnchors[i], -1), BIO_free_all);
    if (pem == nullptr) continue;
    X509Ptr cert(PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr), X509_free);
    if (cert != nullptr) X509_STORE_add_cert(store, cert.get());
  }
}

SslCtxPtr build_context(const char** failure) {
  // TLS 1.2 and nothing else, offered or accepted (what the deprecated
  // TLSv1_2_method gives).
  SslCtxPtr context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  if (context == nullptr) {
    *failure = "Erro SSL_CTX_new";
    return context;
  }
  // Every connection made from the context starts with this list.
  if (SSL_CTX_set_cipher_list(context.get(), kCipherList) == 0) {
    *failure = "Erro SSL_set_cipher_list";
    return SslCtxPtr(nullptr, SSL_CTX_free);
  }
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(context.get(), TLS1_2_VERSION);
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_verify_depth(context.get(), kVerifyDepth);
  SSL_CTX_set_options(context.get(), SSL_OP_NO_SSLv3 | SSL_OP_NO_COMPRESSION);
  add_trust_anchors(SSL_CTX_get_cert_store(context.get()));
  return context;
}

}  // namespace

SslCtxPtr obterContextoTls(const char** failure) {
  std::lock_guard<std::mutex> lock(context_mutex);
  if (shared_context == nullptr) {
    SslCtxPtr built = build_context(failure);
    if (built == nullptr) return built;
    shared_context = built.release();
  }
  SSL_CTX_up_ref(shared_context);
  return SslCtxPtr(shared_context, SSL_CTX_free);
}
