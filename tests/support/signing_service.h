// The test signing service (tests/service/signing_service.py) run as a
// process of its own for the life of the object: a TLS HTTP/1.1 server on
// the test network's loopback at the module's compiled-in port, answering
// from a script and recording every request.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

struct ServiceOptions {
  // Server certificate of the test PKI: "server" (names every test host),
  // "other-host", "expired", "unknown-ca", "deep-ok", "deep".
  std::string certificate = "server";
  // The only TLS version the service speaks: "1.2" or "1.3".
  std::string tls = "1.2";
  // Accept connections and never speak, not even TLS.
  bool silent = false;
  // Let no connection complete: connecting neither succeeds nor fails.
  bool never_accept = false;
  // Reset every connection (RST) as soon as it is accepted.
  bool reset_on_accept = false;
  // End every handshake with this TLS alert after the client's hello
  // ("handshake_failure", "internal_error", ...); empty: none.
  std::string handshake_alert;
  // Resume TLS sessions (session IDs and tickets); false: every connection
  // is a full handshake, whatever session the client offers.
  bool session_cache = true;
  // The accepted connections served by turns: the first phase's
  // connections with its certificate (and version, when not empty), the
  // next phase's after them, and so on; past the last phase, certificate
  // and tls above. Connections served with the same certificate and version
  // share one session cache, whatever phases come between them.
  struct Phase {
    int connections = 1;
    std::string certificate;
    std::string tls;
  };
  std::vector<Phase> phases;
  // JSON object: request kind ("post", "status", "other") -> list of
  // replies. See the service's own description of a reply.
  std::string replies = "{}";
  // Certificate number -> private key file the service signs with.
  std::map<unsigned long, std::string> keys;
};

// The default service, answering from the given replies.
inline ServiceOptions replying(std::string replies) {
  ServiceOptions options;
  options.replies = std::move(replies);
  return options;
}

struct RecordedRequest {
  std::string server_name;  // asked for in the handshake
  std::string bytes;        // the request as received
  double arrived = 0;       // when it had arrived, in seconds of CLOCK_MONOTONIC
  bool resumed = false;     // its connection resumed a TLS session
};

class SigningService {
 public:
  // Enters the test network, starts the service and waits until it listens.
  explicit SigningService(const ServiceOptions& options = {});
  ~SigningService();
  SigningService(const SigningService&) = delete;
  SigningService& operator=(const SigningService&) = delete;

  // Every request received so far, in order.
  std::vector<RecordedRequest> requests() const;

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

// text as a JSON string, quotes included, for writing replies.
std::string json_string(const std::string& text);

// A file of the test PKI, e.g. test_pki("user.key").
std::string test_pki(const std::string& name);
