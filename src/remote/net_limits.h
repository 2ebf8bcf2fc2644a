// Limits on one exchange with the signing service. A service that accepts
// the connection and then never answers, never closes or never stops
// sending must hold neither the application's signing call nor its memory
// forever.
#pragma once

#include <chrono>
#include <cstddef>

#include "remote/service_settings.h"

// Each limit is OMBRELIN_NET_TIMEOUT seconds: 30 in a deployed build, 2 in
// the test build. Connecting covers the TCP connection; the handshake the
// whole TLS handshake; the read limit each wait for more of the reply (or
// for the request to go out), so a reply that keeps coming is not cut.
constexpr std::chrono::seconds kConnectTimeout{service_settings::kNetTimeoutSeconds};
constexpr std::chrono::seconds kHandshakeTimeout{service_settings::kNetTimeoutSeconds};
constexpr std::chrono::seconds kReadTimeout{service_settings::kNetTimeoutSeconds};

// The read limit alone lets a service that trickles its reply, a byte now
// and then, hold the call for as long as it likes: the whole reply must
// come within this (OMBRELIN_REPLY_DEADLINE seconds: 60 in a deployed build,
// 5 in the test build).
constexpr std::chrono::seconds kReplyDeadline{service_settings::kReplyDeadlineSeconds};

// Largest reply kept, headers included. The service's replies are a few
// hundred bytes; a larger one is a broken service and is dropped whole.
constexpr std::size_t kMaxReplyBytes = 1024 * 1024;
