// The client context every connection to the signing service is made from:
// built once per process, on first use, and shared by all connections after
// it, so that the trust anchors are parsed once and not once per request.
#pragma once

#include "remote/openssl_ptr.h"

// A reference of the caller's own to the process's context (released with
// SSL_CTX_free as usual; the context itself stays). Null when the context
// cannot be built; the next call tries again. Safe to call from several
// threads at once.
SslCtxPtr obterContextoTls();
