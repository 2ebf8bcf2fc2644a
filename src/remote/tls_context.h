// The client context every connection to the signing service is made from:
// built once per process, on first use, and shared by all connections after
// it, so that the trust anchors are parsed once and not once per request.
#pragma once

#include "remote/openssl_ptr.h"

// The cipher list every connection offers, set on the context: parsing it
// costs more than the rest of a resumed connection's set-up, so it is done
// once, not per connection.
constexpr const char* kCipherList = "HIGH:!aNULL:!kRSA:!PSK:!SRP:!MD5:!RC4";

// A reference of the caller's own to the process's context (released with
// SSL_CTX_free as usual; the context itself stays). Null when the context
// cannot be built, with *failure set to the log message that says why
// ("Erro SSL_CTX_new" or "Erro SSL_set_cipher_list"); the next call tries
// again. Safe to call from several threads at once.
SslCtxPtr obterContextoTls(const char** failure);
