#include "remote/tls_channel.h"

#include <openssl/pem.h>

#include <csignal>

#include "core/log.h"
#include "remote/net_limits.h"
#include "remote/socket_wait.h"
#include "remote/trust_anchors.h"

namespace {

constexpr int kVerifyDepth = 4;
constexpr const char* kCipherList = "HIGH:!aNULL:!kRSA:!PSK:!SRP:!MD5:!RC4";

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

// Repeats a non-blocking state-machine call on bio (BIO_do_connect and
// BIO_do_handshake are the same call) until it is done, it fails, or the
// deadline passes. A time-out answers 0, the failure result,
// so that it is logged as a failure of the step it stopped.
long drive(BIO* bio, std::chrono::seconds limit) {
  const Deadline deadline = deadline_after(limit);
  for (;;) {
    const long result = BIO_do_handshake(bio);
    if (result > 0 || !BIO_should_retry(bio)) return result;
    if (!wait_for_retry(bio, deadline)) return 0;
  }
}

// Fails with the step's message. The caller's locals release the channel,
// then the context.
bool fail(const char* message) {
  Log(message);
  return false;
}

}  // namespace

bool conectar(TlsChannel& out, const char* host, const char* port) {
  std::signal(SIGPIPE, SIG_IGN);

  // TLS 1.2 and nothing else, offered or accepted (what the deprecated
  // TLSv1_2_method gives).
  SslCtxPtr context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  if (context == nullptr) return fail("Erro SSL_CTX_new");
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(context.get(), TLS1_2_VERSION);
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_verify_depth(context.get(), kVerifyDepth);
  SSL_CTX_set_options(context.get(), SSL_OP_NO_SSLv3 | SSL_OP_NO_COMPRESSION);
  add_trust_anchors(SSL_CTX_get_cert_store(context.get()));

  BioPtr channel(BIO_new_ssl_connect(context.get()), BIO_free_all);
  if (channel == nullptr) return fail("Erro BIO_new_ssl_connect");
  BIO_set_conn_port(channel.get(), port);
  BIO_set_conn_hostname(channel.get(), host);
  // Non-blocking, so that every wait below has a time limit.
  BIO_set_nbio(channel.get(), 1);

  SSL* ssl = nullptr;
  BIO_get_ssl(channel.get(), &ssl);
  if (ssl == nullptr) return fail("Erro BIO_get_ssl");
  if (SSL_set_cipher_list(ssl, kCipherList) == 0) return fail("Erro SSL_set_cipher_list");
  if (SSL_set_tlsext_host_name(ssl, host) == 0) return fail("Erro SSL_set_tlsext_host_name");
  // The anchors include public web CAs that certify anyone's own domain:
  // the chain alone would let any such certificate holder on the network
  // path answer for the service. The certificate must name the host.
  if (SSL_set1_host(ssl, host) == 0) return fail("Erro SSL_set1_host");

  // The TCP connection on the connect BIO, then the TLS handshake on the
  // channel, each with its own time limit. Only 0 is a failure here: after
  // a negative result the checks below tell what went wrong.
  if (drive(BIO_next(channel.get()), kConnectTimeout) == 0) return fail("Erro BIO_do_connect");
  if (drive(channel.get(), kHandshakeTimeout) == 0) return fail("Erro BIO_do_handshake");

  // The verification result comes first: a certificate that failed
  // verification aborts the handshake and leaves no peer certificate, and
  // must be reported as the verification failure it is.
  if (SSL_get_verify_result(ssl) != X509_V_OK) return fail("Erro SSL_get_verify_result");
  X509Ptr peer(SSL_get1_peer_certificate(ssl), X509_free);
  if (peer == nullptr)
    return fail("SSL_get_peer_certificate veio NULL - sem certificado, ou sem conexao.");

  out.context = std::move(context);
  out.channel = std::move(channel);
  return true;
}
