// The certificates of the certificate directory as last read, kept between
// calls so that listing a token (several attributes of every object, each
// asked for twice) does not parse every file once per call. Every lookup
// checks the file again, so answers are those of the file as it is now.
#pragma once

#include <memory>

#include "objects/cert_values.h"
#include "pkcs11/cryptoki.h"

// The values of certificate file N as it holds them at this moment, or null
// when it cannot be read as a certificate (missing, unreadable, not a
// regular file, not DER). Every read and parse of a certificate file goes
// through here. Callers hold the module's state lock, as every entry point
// does: the cache has no lock of its own.
std::shared_ptr<const Certificado> lerCertificado(CK_ULONG number);
