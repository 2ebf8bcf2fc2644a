#include "remote/reply_reader.h"

#include <algorithm>
#include <vector>

#include "core/log.h"
#include "remote/net_limits.h"
#include "remote/socket_wait.h"

namespace {

constexpr std::size_t kChunkSize = 3000;
constexpr std::size_t kLinePiece = 2999;
// The empty line that ends the headers is the first line of exactly two
// bytes.
constexpr std::size_t kEmptyLineSize = 2;

// The write result: positive when sent, 0 when it failed (a write that
// cannot go out within the time limit included), negative otherwise.
int write_request(BIO* channel, const std::string& request) {
  const Deadline deadline = deadline_after(kReadTimeout);
  for (;;) {
    const int result = BIO_write(channel, request.data(), static_cast<int>(request.size()));
    if (result > 0 || !BIO_should_retry(channel)) return result;
    if (!wait_for_retry(channel, deadline)) return 0;
  }
}

enum class ReadEnd { kClosed, kTimedOut, kPastDeadline, kTooLarge };

// Reads until the connection ends. Reading stops at the size bound, so a
// service that never stops sending cannot take all of the host's memory,
// and at the reply deadline, so that one that trickles cannot hold the call.
ReadEnd read_reply(BIO* channel, std::string& reply) {
  std::vector<char> chunk(kChunkSize);
  const Deadline whole = deadline_after(kReplyDeadline);
  Deadline wait = deadline_after(kReadTimeout);
  for (;;) {
    const int count = BIO_read(channel, chunk.data(), static_cast<int>(chunk.size()));
    if (count > 0) {
      if (reply.size() + static_cast<std::size_t>(count) > kMaxReplyBytes) return ReadEnd::kTooLarge;
      reply.append(chunk.data(), static_cast<std::size_t>(count));
      if (std::chrono::steady_clock::now() >= whole) return ReadEnd::kPastDeadline;
      wait = deadline_after(kReadTimeout);
      continue;
    }
    // Anything else than a retry is the end of the connection, orderly or
    // not: what arrived is the reply.
    if (!BIO_should_retry(channel)) return ReadEnd::kClosed;
    // Which limit ended the wait is told by which was the nearer one: the
    // wait may end a fraction of a millisecond before either.
    if (!wait_for_retry(channel, std::min(wait, whole)))
      return whole <= wait ? ReadEnd::kPastDeadline : ReadEnd::kTimedOut;
  }
}

std::string body_of(const std::string& reply, const LineInspection& inspect) {
  std::string body;
  bool in_body = false;
  std::size_t start = 0;
  while (start < reply.size()) {
    const std::size_t newline = reply.find('\n', start);
    const std::size_t line_end = newline == std::string::npos ? reply.size() : newline + 1;
    const std::size_t end = std::min(line_end, start + kLinePiece);
    const std::string line = reply.substr(start, end - start);
    start = end;
    if (inspect) inspect(line);
    if (in_body) body += line;
    else if (line.size() == kEmptyLineSize) in_body = true;
  }
  return body;
}

}  // namespace

bool lerResposta(BIO* channel, const std::string& request, std::string& body,
                 const LineInspection& inspect) {
  body.clear();
  if (write_request(channel, request) == 0) return false;
  std::string reply;
  switch (read_reply(channel, reply)) {
    case ReadEnd::kTooLarge:
      Log(("Resposta do servidor maior que " + std::to_string(kMaxReplyBytes) +
           " bytes, descartada").c_str());
      return true;
    case ReadEnd::kTimedOut:
      Log("Tempo esgotado esperando a resposta do servidor");
      break;
    case ReadEnd::kPastDeadline:
      Log("Tempo total esgotado recebendo a resposta do servidor");
      break;
    case ReadEnd::kClosed:
      break;
  }
  body = body_of(reply, inspect);
  return true;
}
