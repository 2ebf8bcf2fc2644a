#include "remote/signature_request.h"

#include <unistd.h>

#include <cstdlib>

#include "core/log.h"
#include "remote/config_files.h"
#include "remote/executable.h"
#include "remote/reply_reader.h"
#include "remote/request_reply.h"
#include "remote/request_text.h"
#include "remote/tls_channel.h"

namespace {

// Compared with the start of every reply line, header or body, exactly.
constexpr char kUpdateNotice[] = "x-app-update-available: true";

constexpr const char* kNotifyCommand =
    "notify-send -i '/usr/share/ombrelin-desktop/Ombrelin.png' 'Ombrelin' "
    "'Foi enviado um pedido de PIN para o seu dispositivo.'";

struct ReplyProblem {
  RequestReplyKind kind;
  const char* message;  // logged, then the body as an entry of its own
};

constexpr ReplyProblem kReplyProblems[] = {
    {RequestReplyKind::kNotJson, "Erro no JSON recebido apos envio do desafio:"},
    {RequestReplyKind::kNotObject, "JSON recebido nao veio como objeto:"},
    {RequestReplyKind::kNoId, "JSON recebido nao veio com id:"},
    {RequestReplyKind::kBadId, "JSON recebido com id invalido:"},
    {RequestReplyKind::kBadNotice, "JSON recebido com notificacaoEnviada invalido:"},
};

void note_update_notice(const std::string& line) {
  if (line.compare(0, sizeof kUpdateNotice - 1, kUpdateNotice) == 0) salvarConfig("atualizar", "1");
}

void log_reply_problem(RequestReplyKind kind, const std::string& body) {
  for (const ReplyProblem& problem : kReplyProblems) {
    if (problem.kind != kind) continue;
    Log(problem.message);
    Log(body.c_str());
  }
}

// The shell's own failure (it could not be started) is worth a line; what
// notify-send itself answers is not looked at.
void show_notification() {
  const int result = std::system(kNotifyCommand);
  if (result < 0) Log(("Problema ao exibir mensagem: " + std::to_string(result) + "\n").c_str());
}

// Posts the request and reads the reply body; false when the request could
// not be sent (logged). The channel is gone by the time the notification
// command runs.
bool post(const CK_BYTE* data, CK_ULONG length, const char* host, const char* port,
          const std::string& machine_id, const SignRequest& sign, std::string& body) {
  TlsChannel channel;
  if (!conectar(channel, host, port)) return false;
  const std::string path = executable_path();
  Log(path.c_str());
  const std::string request_body =
      build_request_body(sign, data, length, getpid(), file_name(path));
  const std::string request = build_request_text(sign, host, machine_id, request_body);
  if (!lerResposta(channel.channel.get(), request, body, note_update_notice)) {
    Log("Erro BIO_puts");
    return false;
  }
  return true;
}

}  // namespace

int32_t enviarDesafio(const CK_BYTE* data, CK_ULONG length, const char* host, const char* port,
                      const std::string& machine_id, const SignRequest& sign) {
  std::string body;
  if (!post(data, length, host, port, machine_id, sign, body)) return 0;
  const RequestReply reply = parse_request_reply(body);
  if (reply.kind != RequestReplyKind::kTaken) {
    log_reply_problem(reply.kind, body);
    return 0;
  }
  if (reply.notify) show_notification();
  return reply.id;
}
