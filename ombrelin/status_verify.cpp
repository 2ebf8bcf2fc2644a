/*
 * Repeats the TLS 1.2 connection to the service with verification off, then checks the chain it
 * received against the store and parameters of the context obterContextoTls gives, to name the
 * check that failed. A failure at any step before that check, from building the context to getting
 * the leaf, returns "", as does a chain that verifies; only a rejected chain yields text.
 */
#include "status_verify.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "remote/net_limits.h"
#include "remote/openssl_ptr.h"
#include "remote/socket_wait.h"
#include "remote/tls_context.h"

namespace {

using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)>;

}  // namespace

std::string certificate_refusal(const std::string& host, const std::string& port) {
  SslCtxPtr context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  if (!context) return "";
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(context.get(), TLS1_2_VERSION);
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
  BioPtr channel(BIO_new_ssl_connect(context.get()), BIO_free_all);
  if (!channel) return "";
  BIO_set_conn_port(channel.get(), port.c_str());
  BIO_set_conn_hostname(channel.get(), host.c_str());
  // Non-blocking, as the connect and the handshake are each handed to drive with a time limit.
  BIO_set_nbio(channel.get(), 1);
  SSL* ssl = nullptr;
  BIO_get_ssl(channel.get(), &ssl);
  if (ssl == nullptr || SSL_set_tlsext_host_name(ssl, host.c_str()) == 0) return "";
  // BIO_next is the connect BIO under the SSL BIO, so the TCP connect is driven first and the
  // handshake second.
  if (drive(BIO_next(channel.get()), kConnectTimeout) <= 0 ||
      drive(channel.get(), kHandshakeTimeout) <= 0) {
    ERR_clear_error();
    return "";
  }

  // The channel's own context: the same anchors, depth and settings it
  // judged the service by.
  const char* failure = nullptr;
  SslCtxPtr shared = obterContextoTls(&failure);
  X509* leaf = SSL_get0_peer_certificate(ssl);
  StoreCtxPtr check(X509_STORE_CTX_new(), X509_STORE_CTX_free);
  if (leaf == nullptr || !shared || !check ||
      X509_STORE_CTX_init(check.get(), SSL_CTX_get_cert_store(shared.get()), leaf,
                          SSL_get_peer_cert_chain(ssl)) != 1)
    return "";
  // What the TLS library checks of a server's chain, with the channel's
  // parameters (its depth) and host name.
  X509_STORE_CTX_set_default(check.get(), "ssl_server");
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(check.get());
  X509_VERIFY_PARAM_set1(param, SSL_CTX_get0_param(shared.get()));
  X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
  const int verified = X509_verify_cert(check.get());
  // Clears the error queue so this check leaves nothing for later OpenSSL error reports.
  ERR_clear_error();
  if (verified == 1) return "";
  return X509_verify_cert_error_string(X509_STORE_CTX_get_error(check.get()));
}
