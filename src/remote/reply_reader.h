// One request written on the service channel and its whole reply read back.
#pragma once

#include <openssl/bio.h>

#include <functional>
#include <string>

// Offered every line of the reply, headers and body alike. A line longer
// than 2999 bytes comes in pieces, each of which counts as a line.
using LineInspection = std::function<void(const std::string& line)>;

// Writes request on channel and reads the reply until the service closes
// the connection. Answers false, having read nothing, when the request
// could not be written (the caller logs why). Otherwise answers true with
// body set to every byte after the reply's first empty line, unchanged;
// empty when there is no such line, and when the reply was larger than
// kMaxReplyBytes (logged). A reply that stops coming for kReadTimeout, or
// that is still coming at kReplyDeadline, ends there (logged) and is taken
// as far as it came.
bool lerResposta(BIO* channel, const std::string& request, std::string& body,
                 const LineInspection& inspect = nullptr);
