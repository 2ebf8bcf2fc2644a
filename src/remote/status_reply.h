// The service's reply to a status query, and the signature an accepted
// reply carries. Pure, so that any body can be thrown at them.
#pragma once

#include <string>

enum class StatusKind {
  kWaiting,        // "AGUARDANDO"
  kAccepted,       // "ACEITO": the signature is in the reply
  kRefused,        // "RECUSADO"
  kOther,          // any other status text: not final
  kNotJsonObject,  // empty, broken, or not an object
  kMissingMember,  // no "status" or no "desafioAssinado"
  kBadShape,       // "status" not a string, or an accepted reply whose
                   // "desafioAssinado" is not a string
};

struct StatusReply {
  StatusKind kind = StatusKind::kNotJsonObject;
  std::string signature;  // kAccepted: the "desafioAssinado" text
};

StatusReply parse_status_reply(const std::string& body);

enum class SignatureText { kDecoded, kEmpty, kNotBase64 };

// Decodes standard Base64 with padding, on one line. bytes holds the whole
// signature on kDecoded.
SignatureText decode_signature(const std::string& text, std::string& bytes);
