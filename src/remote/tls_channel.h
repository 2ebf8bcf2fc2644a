// The TLS 1.2 channel to the signing service: a fresh connection for every
// request, verified against the built-in trust anchors and the host name.
// The connections share one context per process and resume the session of
// the last good connection to the same host and port.
#pragma once

#include "remote/openssl_ptr.h"

// A connected channel (an SSL BIO in front of a connect BIO) and a
// reference to the context it was made from. The channel is declared last
// so that it is released before the reference.
struct TlsChannel {
  SslCtxPtr context{nullptr, SSL_CTX_free};
  BioPtr channel{nullptr, BIO_free_all};
};

// Connects to host:port, completes the handshake (resuming the session kept
// for host:port when the service agrees) and verifies the service. On
// success hands the channel to out, keeps its session for the next
// connection and answers true. On failure answers false with exactly one
// log line, leaving out as it was, and drops the session kept for
// host:port.
bool conectar(TlsChannel& out, const char* host, const char* port);
