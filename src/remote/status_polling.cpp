#include "remote/status_polling.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "core/log.h"
#include "core/profile.h"
#include "remote/poll_interval.h"
#include "remote/status_query.h"
#include "remote/status_reply.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Ending {
  StatusKind kind;
  CK_RV rv;
  const char* message;  // null: none; else logged, then the reply as an entry of its own
};

// What ends the polling at once. Waiting and unknown statuses go on.
constexpr Ending kEndings[] = {
    {StatusKind::kNotJsonObject, CKR_FUNCTION_FAILED,
     "Erro no JSON recebido na consulta do pedido de assinatura:"},
    {StatusKind::kMissingMember, CKR_FUNCTION_FAILED,
     "JSON nao veio com status ou desafioAssinado:"},
    {StatusKind::kBadShape, CKR_FUNCTION_FAILED,
     "JSON com status ou desafioAssinado de tipo inesperado:"},
    {StatusKind::kRefused, CKR_FUNCTION_CANCELED, nullptr},
};

struct SignatureProblem {
  SignatureText kind;
  const char* message;  // logged, then the reply as an entry of its own
};

constexpr SignatureProblem kSignatureProblems[] = {
    {SignatureText::kEmpty, "Assinatura recebida veio vazia:"},
    {SignatureText::kNotBase64, "Assinatura recebida nao esta em Base64:"},
};

void log_with_reply(const char* message, const std::string& body) {
  Log(message);
  Log(body.c_str());
}

const Ending* ending_of(StatusKind kind) {
  for (const Ending& ending : kEndings)
    if (ending.kind == kind) return &ending;
  return nullptr;
}

}  // namespace

// The signature is decoded whole before a byte reaches the caller's buffer,
// so that nothing is written past it, whatever the service sends.
CK_RV entregarAssinatura(const std::string& text, const std::string& body, SignatureBuffer& out) {
  std::string bytes;
  const SignatureText decoded = decode_signature(text, bytes);
  for (const SignatureProblem& problem : kSignatureProblems) {
    if (problem.kind != decoded) continue;
    log_with_reply(problem.message, body);
    return CKR_FUNCTION_FAILED;
  }
  if (bytes.size() > out.capacity) {
    Log(("Assinatura recebida com " + std::to_string(bytes.size()) +
         " bytes nao cabe no espaco de " + std::to_string(out.capacity) + " bytes da aplicacao.")
            .c_str());
    return buffer_too_small(&out.length, bytes.size());
  }
  std::memcpy(out.data, bytes.data(), bytes.size());
  out.length = bytes.size();
  return CKR_OK;
}

CK_RV aguardarAssinatura(int32_t request_id, const char* host, const char* port,
                         const std::string& machine_id, SignatureBuffer& out) {
  // Statuses the module does not know are paced and counted like
  // "AGUARDANDO": a confused service must not make the call spin or last
  // forever.
  bool only_waiting = true;
  Clock::time_point start = Clock::now();
  for (int count = 1;; ++count) {
    const std::string body = lerDesafio(request_id, host, port, machine_id);
    const StatusReply reply = parse_status_reply(body);
    if (reply.kind == StatusKind::kAccepted) return entregarAssinatura(reply.signature, body, out);
    if (const Ending* ending = ending_of(reply.kind)) {
      if (ending->message != nullptr) log_with_reply(ending->message, body);
      return ending->rv;
    }
    only_waiting = only_waiting && reply.kind == StatusKind::kWaiting;
    if (count == kMaxStatusQueries) {
      Log(only_waiting
              ? "Retornando CKR_FUNCTION_CANCELED depois de receber 20 vezes AGUARDANDO."
              : "Retornando CKR_FUNCTION_CANCELED depois de 20 consultas sem resposta final.");
      return CKR_FUNCTION_CANCELED;
    }
    // Paced from the start of each query: a slow query shortens the pause.
    std::this_thread::sleep_until(start + poll_interval());
    start = Clock::now();
  }
}
