// The service's reply to a signature request, read from its body alone.
// Pure, so that any body can be thrown at it.
#pragma once

#include <cstdint>
#include <string>

enum class RequestReplyKind {
  kTaken,      // a request id to poll under
  kNotJson,    // empty, broken, or more than one value
  kNotObject,
  kNoId,
  kBadId,      // "id" not an integer, 0, or outside 32 signed bits
  kBadNotice,  // "notificacaoEnviada" neither true nor false
};

struct RequestReply {
  RequestReplyKind kind = RequestReplyKind::kNotJson;
  int32_t id = 0;
  // False when the reply holds "notificacaoEnviada": false.
  bool notify = true;
};

RequestReply parse_request_reply(const std::string& body);
