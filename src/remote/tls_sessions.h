// TLS sessions kept between connections to the signing service, one per
// host and port, so that a connection after the first resumes the session
// of the one before it instead of making a full handshake: one per
// signature rather than one per status query.
#pragma once

#include "remote/openssl_ptr.h"

// The session kept for host:port, for the caller to offer on its next
// connection there; null when there is none, or when it has expired or can
// no longer be resumed (it is then dropped).
SslSessionPtr sessaoGuardada(const char* host, const char* port);

// Keeps the session of ssl, a connection to host:port that passed every
// check, in place of the one kept before.
void guardarSessao(const char* host, const char* port, SSL* ssl);

// Drops what is kept for host:port: a connection there failed.
void descartarSessao(const char* host, const char* port);
