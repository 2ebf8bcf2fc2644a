#include "remote/tls_channel.h"

#include <openssl/x509v3.h>

#include <csignal>

#include "core/log.h"
#include "remote/net_limits.h"
#include "remote/socket_wait.h"
#include "remote/tls_context.h"
#include "remote/tls_sessions.h"

namespace {

constexpr const char* kVerifyFailed = "Erro SSL_get_verify_result";

// Fails with the step's message. The caller's locals release the channel,
// then the context.
bool fail(const char* message) {
  Log(message);
  return false;
}

// The host check OpenSSL makes in the handshake (SSL_set1_host) is part of
// the chain verification, which a resumed session skips.
bool names_host(X509* peer, const char* host) {
  return X509_check_host(peer, host, 0, 0, nullptr) == 1 || X509_check_ip_asc(peer, host, 0) == 1;
}

// One connection with all its checks; conectar keeps or drops the session.
bool connect_checked(TlsChannel& out, const char* host, const char* port) {
  std::signal(SIGPIPE, SIG_IGN);

  const char* context_failure = nullptr;
  SslCtxPtr context = obterContextoTls(&context_failure);
  if (context == nullptr) return fail(context_failure);

  BioPtr channel(BIO_new_ssl_connect(context.get()), BIO_free_all);
  if (channel == nullptr) return fail("Erro BIO_new_ssl_connect");
  BIO_set_conn_port(channel.get(), port);
  BIO_set_conn_hostname(channel.get(), host);
  // The request follows a resumed handshake's last flight at once, before
  // the service has acknowledged it: held back for that acknowledgement
  // (Nagle), it would wait out the service's delayed ACK, tens of
  // milliseconds, on every connection. Set before the non-blocking mode,
  // which this setting would otherwise replace.
  BIO_set_conn_mode(BIO_next(channel.get()), BIO_SOCK_NODELAY);
  // Non-blocking, so that every wait below has a time limit.
  BIO_set_nbio(channel.get(), 1);

  SSL* ssl = nullptr;
  BIO_get_ssl(channel.get(), &ssl);
  if (ssl == nullptr) return fail("Erro BIO_get_ssl");
  if (SSL_set_tlsext_host_name(ssl, host) == 0) return fail("Erro SSL_set_tlsext_host_name");
  // The anchors include public web CAs that certify anyone's own domain:
  // the chain alone would let any such certificate holder on the network
  // path answer for the service. The certificate must name the host.
  if (SSL_set1_host(ssl, host) == 0) return fail("Erro SSL_set1_host");
  // Offered only; a service that does not take it up makes a full
  // handshake, verified as any other.
  if (SslSessionPtr kept = sessaoGuardada(host, port)) SSL_set_session(ssl, kept.get());

  // The TCP connection on the connect BIO, then the TLS handshake on the
  // channel, each with its own time limit. Only 0 is a failure here: after
  // a negative result the checks below tell what went wrong.
  if (drive(BIO_next(channel.get()), kConnectTimeout) == 0) return fail("Erro BIO_do_connect");
  if (drive(channel.get(), kHandshakeTimeout) == 0) return fail("Erro BIO_do_handshake");

  // The verification result comes first: a certificate that failed
  // verification aborts the handshake and leaves no peer certificate, and
  // must be reported as the verification failure it is. A resumed session
  // answers the result its own full handshake had.
  if (SSL_get_verify_result(ssl) != X509_V_OK) return fail(kVerifyFailed);
  // Until the handshake is finished the connection still holds the session
  // it offered, with the peer certificate of an earlier connection: only a
  // finished handshake has a peer.
  X509Ptr peer(SSL_is_init_finished(ssl) ? SSL_get1_peer_certificate(ssl) : nullptr, X509_free);
  if (peer == nullptr)
    return fail("SSL_get_peer_certificate veio NULL - sem certificado, ou sem conexao.");
  // A certificate for another host is a verification failure in a full
  // handshake, and is reported as one here too.
  if (!names_host(peer.get(), host)) return fail(kVerifyFailed);

  out.context = std::move(context);
  out.channel = std::move(channel);
  return true;
}

}  // namespace

bool conectar(TlsChannel& out, const char* host, const char* port) {
  if (!connect_checked(out, host, port)) {
    descartarSessao(host, port);
    return false;
  }
  SSL* ssl = nullptr;
  BIO_get_ssl(out.channel.get(), &ssl);
  guardarSessao(host, port, ssl);
  return true;
}
