#include "remote/tls_sessions.h"

#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace {

using Endpoint = std::pair<std::string, std::string>;  // host, port

struct Kept {
  std::mutex mutex;
  std::map<Endpoint, SslSessionPtr> sessions;
};

// Never destroyed, for the reason the shared context is never freed: the
// sessions would be freed after OpenSSL's own clean-up at exit. At most
// one per service endpoint.
Kept& kept() {
  static Kept* instance = new Kept;
  return *instance;
}

// OpenSSL offers whatever session it is given, however old: the lifetime
// is the session's own (set when it was made) or, for a ticket, the
// shorter one the service gave with it.
bool expired(const SSL_SESSION* session) {
  const long long made = SSL_SESSION_get_time(session);
  long long lifetime = SSL_SESSION_get_timeout(session);
  const unsigned long hint = SSL_SESSION_get_ticket_lifetime_hint(session);
  if (SSL_SESSION_has_ticket(session) && hint > 0 && static_cast<long long>(hint) < lifetime)
    lifetime = static_cast<long long>(hint);
  return static_cast<long long>(std::time(nullptr)) >= made + lifetime;
}

}  // namespace

SslSessionPtr sessaoGuardada(const char* host, const char* port) {
  Kept& k = kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  const auto found = k.sessions.find({host, port});
  if (found == k.sessions.end()) return SslSessionPtr(nullptr, SSL_SESSION_free);
  SSL_SESSION* session = found->second.get();
  if (expired(session) || SSL_SESSION_is_resumable(session) != 1) {
    k.sessions.erase(found);
    return SslSessionPtr(nullptr, SSL_SESSION_free);
  }
  SSL_SESSION_up_ref(session);
  return SslSessionPtr(session, SSL_SESSION_free);
}

void guardarSessao(const char* host, const char* port, SSL* ssl) {
  SslSessionPtr session(SSL_get1_session(ssl), SSL_SESSION_free);
  Kept& k = kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  if (session == nullptr || SSL_SESSION_is_resumable(session.get()) != 1) {
    k.sessions.erase({host, port});
    return;
  }
  k.sessions.insert_or_assign({host, port}, std::move(session));
}

void descartarSessao(const char* host, const char* port) {
  Kept& k = kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  k.sessions.erase({host, port});
}
