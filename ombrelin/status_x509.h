// Certificate facts as `ombrelin status` shows them.
#pragma once

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <string>

// The first commonName of the name as UTF-8; "" when it has none.
std::string common_name(const X509_NAME* name);

// The whole name, one line, as RFC 2253 writes it.
std::string name_text(const X509_NAME* name);

// The time as "2026-12-31T23:59:59Z"; "" when it cannot be read.
std::string time_text(const ASN1_TIME* time);
