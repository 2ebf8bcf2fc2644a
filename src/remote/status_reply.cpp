/*
 * Classifies a status reply body by its "status" text and, for an accepted reply, takes its
 * "desafioAssinado" text, which decode_signature turns from Base64 into the signature bytes; both
 * work on their input alone.
 */
#include "remote/status_reply.h"

#include <cstring>

#include "remote/service_json.h"

namespace {

struct StatusName {
  const char* text;
  StatusKind kind;
};

// Compared whole and case-sensitively.
constexpr StatusName kStatusNames[] = {
    {"AGUARDANDO", StatusKind::kWaiting},
    {"ACEITO", StatusKind::kAccepted},
    {"RECUSADO", StatusKind::kRefused},
};

// Any unlisted text, including a listed one in other case such as "aceito", gives kOther.
StatusKind status_kind(const rapidjson::Value& status) {
  const std::string text(status.GetString(), status.GetStringLength());
  for (const StatusName& name : kStatusNames)
    if (text == name.text) return name.kind;
  return StatusKind::kOther;
}

int sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Both members must exist before the status is judged, but only an accepted reply needs a string
// signature: {"status":"RECUSADO","desafioAssinado":null} gives kRefused.
StatusReply parse_status_reply(const std::string& body) {
  using K = StatusKind;
  rapidjson::Document json;
  if (!parse_service_json(body, json) || !json.IsObject()) return {K::kNotJsonObject, {}};
  const auto status = json.FindMember("status");
  const auto signature = json.FindMember("desafioAssinado");
  if (status == json.MemberEnd() || signature == json.MemberEnd()) return {K::kMissingMember, {}};
  if (!status->value.IsString()) return {K::kBadShape, {}};
  const K kind = status_kind(status->value);
  if (kind != K::kAccepted) return {kind, {}};
  if (!signature->value.IsString()) return {K::kBadShape, {}};
  return {kind, std::string(signature->value.GetString(), signature->value.GetStringLength())};
}

SignatureText decode_signature(const std::string& text, std::string& bytes) {
  bytes.clear();
  if (text.empty()) return SignatureText::kEmpty;
  if (text.size() % 4 != 0) return SignatureText::kNotBase64;
  // Padding is the run of '=' at the end; an all-'=' text has data_end 0, so "====" has padding 4
  // and is refused, while an '=' before the end fails sextet below.
  const std::size_t data_end = text.find_last_not_of('=') + 1;
  const std::size_t padding = text.size() - data_end;
  if (padding > 2) return SignatureText::kNotBase64;
  unsigned bits = 0;
  int bit_count = 0;
  for (std::size_t i = 0; i < data_end; ++i) {
    const int value = sextet(static_cast<unsigned char>(text[i]));
    if (value < 0) return SignatureText::kNotBase64;
    // Bits accumulate and each full byte is taken from the top: "TWE=" gives sextets 19 and 22
    // (byte 77, 4 bits left), then 4 (byte 97), so "Ma".
    bits = (bits << 6) | static_cast<unsigned>(value);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      bytes += static_cast<char>((bits >> bit_count) & 0xFF);
    }
  }
  return SignatureText::kDecoded;
}
