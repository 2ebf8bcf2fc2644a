// A TLS connection to the selected environment's service, made with the
// module's own channel code (the same anchors, host-name check and time
// limits), with no request sent. The channel tells what failed only through
// the log, so its entry is captured instead of written, and put in plain
// words.
#include <openssl/ssl.h>

#include <iterator>
#include <string>

#include "core/log.h"
#include "remote/config_files.h"
#include "remote/tls_channel.h"
#include "status_checks.h"
#include "status_verify.h"
#include "status_x509.h"
#include "text_lines.h"

namespace {

// What a failure looks like in the channel's log entry (its message, then
// the TLS library's error lines), and what it means. The first row whose
// every text is found applies; an empty text matches anything.
struct Failure {
  // Found with std::string::find, so an empty text matches at position 0 of any message.
  const char* message;  // in the entry's message
  const char* error;    // in the error lines or the verification's verdict
  const char* meaning;
  const char* fix;
};

// Row order decides the result: specific rows come before the general row of the same message, and
// the last row, with both texts empty, matches anything. Example: message "Erro
// SSL_get_verify_result" with detail "verification: certificate has expired\n" fails the first
// three rows (error text absent), the next two (message differs) and the hostname row, and stops
// at the expired row.
const Failure kFailures[] = {
    {"", "Connection refused", "the connection was refused: nothing listens there",
     "check that the service is up and that no firewall blocks the port"},
    {"", "unreachable", "the network cannot reach the host",
     "check this computer's network connection"},
    {"", "BIO_lookup", "the host name was not found",
     "check this computer's name resolution (DNS) and the \"ambiente\" file"},
    {"Erro BIO_do_connect", "", "no connection within the time limit",
     "check the network connection and any proxy or firewall on the way"},
    {"Erro BIO_do_handshake", "",
     "the TLS handshake did not complete: no answer in time, or the connection was closed",
     "check that the port belongs to the service and that nothing on the way intercepts TLS"},
    {"Erro SSL_get_verify_result", "hostname mismatch",
     "the service's certificate does not name the host",
     "check that the host resolves to the service and not to some other server"},
    {"Erro SSL_get_verify_result", "certificate has expired",
     "the service's certificate has expired",
     "check this computer's clock; if it is right, the service must renew its certificate"},
    {"Erro SSL_get_verify_result", "certificate is not yet valid",
     "the service's certificate is not valid yet", "check this computer's clock"},
    {"Erro SSL_get_verify_result", "chain too long",
     "the service's certificate chain is longer than the four CA levels the module accepts",
     "the service must present a certificate issued closer to its anchor"},
    {"Erro SSL_get_verify_result", "issuer certificate",
     "the service's certificate is not trusted: it does not chain to the module's anchors",
     "check that nothing on the way (a proxy, antivirus) replaces the service's certificate"},
    {"Erro SSL_get_verify_result", "self-signed",
     "the service's certificate is not trusted: it does not chain to the module's anchors",
     "check that nothing on the way (a proxy, antivirus) replaces the service's certificate"},
    {"Erro SSL_get_verify_result", "", "the service's certificate did not verify",
     "check that nothing on the way (a proxy, antivirus) replaces the service's certificate"},
    {"SSL_get_peer_certificate", "version", "the service does not speak TLS 1.2",
     "the service must offer TLS 1.2, the only version the module speaks"},
    {"SSL_get_peer_certificate", "", "the TLS handshake failed and no certificate came",
     "check that the port belongs to the service and that it speaks TLS 1.2"},
    {"", "", "the TLS channel could not be set up", "check the TLS library's installation"},
};

// Walks the table in order and returns the first row whose message text occurs in message and
// whose error text occurs in detail.
const Failure& failure_of(const std::string& message, const std::string& detail) {
  for (const Failure& failure : kFailures) {
    if (message.find(failure.message) != std::string::npos &&
        detail.find(failure.error) != std::string::npos)
      return failure;
  }
  // With the current table the loop returns first, since its last row matches any pair; this line
  // keeps a row returned regardless.
  return kFailures[std::size(kFailures) - 1];
}

}  // namespace

void check_online(Report& report) {
  // Host and port both come from the one environment code, so the probe goes where that
  // environment points.
  const int32_t code = lerArquivoAmbiente().code;
  const std::string host = service_host(code);
  const std::string port = endpoint(code).port;
  const std::string where = host + ":" + port;

  // The capture is live before conectar runs, so the channel's entries are collected rather than
  // written; the last one collected is read as the step that failed.
  LogCapture capture;
  TlsChannel channel;
  if (!conectar(channel, host.c_str(), port.c_str())) {
    // With nothing captured, an empty entry is used; its empty message and errors fall through to
    // the table's last, catch-all row.
    const LogEntry entry = capture.entries().empty() ? LogEntry{} : capture.entries().back();
    std::string detail = entry.errors;
    // Only a verification failure gets a second connection: certificate_refusal names the check
    // that failed, and that verdict is appended so error texts such as "hostname mismatch" can
    // match it.
    if (entry.message == "Erro SSL_get_verify_result") {
      const std::string refusal = certificate_refusal(host, port);
      // An empty refusal leaves detail as the TLS error lines alone, so a specific verification
      // row applies only if those lines contain its text.
      if (!refusal.empty()) detail += "verification: " + refusal + "\n";
    }
    const Failure& failure = failure_of(entry.message, detail);
    Check& check = report.add(
        "online", CheckState::kFail,
        "connection to " + where + " failed: " + failure.meaning + " (\"" + entry.message + "\")",
        failure.fix);
    check.field("host", host)
        .field("port", port)
        .field("step", entry.message)
        .field("meaning", failure.meaning);
    // Each line of the TLS errors, and the verification verdict if any, becomes its own line under
    // the check.
    check.lines = split_lines(detail);
    return;
  }
  // The channel's SSL object is taken from its BIO to read the protocol version and the peer
  // certificate; without one the version reads "TLS" and subject and expiry stay empty.
  SSL* ssl = nullptr;
  BIO_get_ssl(channel.channel.get(), &ssl);
  // SSL_get1_peer_certificate hands back its own reference, released through X509_free when peer
  // goes out of scope.
  X509Ptr peer(ssl != nullptr ? SSL_get1_peer_certificate(ssl) : nullptr, X509_free);
  const std::string subject = peer ? name_text(X509_get_subject_name(peer.get())) : "";
  const std::string expiry = peer ? time_text(X509_get0_notAfter(peer.get())) : "";
  report
      .add("online", CheckState::kOk,
           "connected to " + where + " over " + (ssl != nullptr ? SSL_get_version(ssl) : "TLS") +
               ": server certificate \"" + subject + "\", valid until " + expiry)
      .field("host", host)
      .field("port", port)
      .field("subject", subject)
      .field("not_after", expiry);
}
