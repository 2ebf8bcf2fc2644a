/*
 * Sends one status query over a fresh verified TLS connection and returns the reply body unparsed,
 * leaving its meaning to the caller.
 */
#include "remote/status_query.h"

#include "core/log.h"
#include "remote/reply_reader.h"
#include "remote/tls_channel.h"

namespace {

// Requests of both kinds, PSS or not, are queried under the same path.
std::string status_request(int32_t request_id, const char* host, const std::string& machine_id) {
  // Connection: close asks the service to end its reply by closing the connection.
  return "GET /lumavault-api/api/drivers/assinatura/" + std::to_string(request_id) +
         " HTTP/1.1\r\n"
         "Host: " + std::string(host) + "\r\n"
         "Content-Type: application/json\r\n"
         "Cache-Control: no-cache\r\n"
         "Connection: close\r\n"
         "X-LUMAVAULT-UUID: " + machine_id + "\r\n"
         "\r\n";
}

}  // namespace

std::string lerDesafio(int32_t request_id, const char* host, const char* port,
                       const std::string& machine_id) {
  TlsChannel channel;
  // conectar logs its own failure, so nothing more is logged here.
  if (!conectar(channel, host, port)) return "";
  std::string body;
  if (!lerResposta(channel.channel.get(), status_request(request_id, host, machine_id), body)) {
    Log("Erro BIO_puts lendo desafio");
    return "";
  }
  return body;
}
