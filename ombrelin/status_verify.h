// Why the service's certificate was refused. The module's channel records
// only that verification failed; to tell the user which check failed, a
// second handshake fetches the service's chain without judging it, and the
// chain is checked against the same anchors, depth and host name as the
// channel checks it. The verdict stays the channel's own.
#pragma once

#include <string>

// OpenSSL's text for the verification error ("hostname mismatch",
// "certificate has expired", ...); "" when the chain cannot be fetched.
std::string certificate_refusal(const std::string& host, const std::string& port);
