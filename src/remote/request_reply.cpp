#include "remote/request_reply.h"

#include "remote/service_json.h"

RequestReply parse_request_reply(const std::string& body) {
  using K = RequestReplyKind;
  rapidjson::Document json;
  if (!parse_service_json(body, json)) return {K::kNotJson, 0, false};
  if (!json.IsObject()) return {K::kNotObject, 0, false};
  const auto id = json.FindMember("id");
  if (id == json.MemberEnd()) return {K::kNoId, 0, false};
  // 0 is what a failed exchange answers: a request under id 0 could never be
  // told from a failure, nor polled.
  if (!id->value.IsInt() || id->value.GetInt() == 0) return {K::kBadId, 0, false};
  const auto notice = json.FindMember("notificacaoEnviada");
  if (notice != json.MemberEnd() && !notice->value.IsBool()) return {K::kBadNotice, 0, false};
  const bool suppressed = notice != json.MemberEnd() && !notice->value.GetBool();
  return {K::kTaken, id->value.GetInt(), !suppressed};
}
