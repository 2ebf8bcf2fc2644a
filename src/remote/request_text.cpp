/*
 * Turns a SignRequest and the challenge into the text posted to the service. The challenge is
 * Base64-encoded into a JSON body whose hash and padding members appear only for PSS requests, and
 * that body is wrapped in an HTTP/1.1 POST whose path also depends on pss.
 */
#include "remote/request_text.h"

#include <openssl/evp.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/log.h"

namespace {

struct HashName {
  CK_MECHANISM_TYPE hash;
  const char* name;
};

constexpr HashName kHashNames[] = {
    {CKM_MD5, "MD5"},
    {CKM_SHA256, "SHA2_256"},
    {CKM_SHA224, "SHA2_224"},
    {CKM_SHA384, "SHA2_384"},
    {CKM_SHA512, "SHA2_512"},
};
constexpr const char* kOtherHashName = "SHA1";

constexpr const char* kPkcs1Path = "/lumavault-api/api/drivers/assinatura";
constexpr const char* kPssPath = "/lumavault-api/api/v2/drivers/assinatura";
constexpr const char* kOperatingSystem = "LINUX_64";

// The caller bounds the length well below what an int holds.
std::string base64(const CK_BYTE* data, CK_ULONG length) {
  // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
  // writes; for 5 bytes that is 4*2+1 = 9, and the resize keeps the 8 written.
  std::string out(4 * ((length + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data,
                                      static_cast<int>(length));
  out.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
  return out;
}

}  // namespace

// First match in kHashNames wins; SHA-1 and every mechanism not listed fall through to
// kOtherHashName.
const char* hash_name(CK_MECHANISM_TYPE hash) {
  for (const HashName& entry : kHashNames)
    if (entry.hash == hash) return entry.name;
  return kOtherHashName;
}

const char* padding_name(CK_ULONG salt_length, CK_ULONG data_length) {
  // With a 32-byte digest as data and sLen 32 the name is PSS_SALT_LEN_MD; any other salt length
  // gives PSS.
  return salt_length == data_length ? "PSS_SALT_LEN_MD" : "PSS";
}

const char* request_path(const SignRequest& sign) { return sign.pss ? kPssPath : kPkcs1Path; }

std::string build_request_body(const SignRequest& sign, const CK_BYTE* data, CK_ULONG length,
                               pid_t pid, const std::string& executable_name) {
  rapidjson::StringBuffer text;
  rapidjson::Writer<rapidjson::StringBuffer> json(text);
  json.StartObject();
  json.Key("certificadoId");
  json.Uint64(sign.certificate);
  json.Key("desafio");
  const std::string challenge = base64(data, length);
  json.String(challenge.data(), static_cast<rapidjson::SizeType>(challenge.size()));
  json.Key("pid");
  // The pid goes out as a JSON string, not a number.
  json.String(std::to_string(pid).c_str());
  json.Key("executavel");
  json.String(executable_name.data(), static_cast<rapidjson::SizeType>(executable_name.size()));
  if (sign.pss) {
    json.Key("algoritmoHash");
    json.String(hash_name(sign.pss_params.hashAlg));
    json.Key("tipoPadding");
    json.String(padding_name(sign.pss_params.sLen, length));
  }
  json.EndObject();
  return std::string(text.GetString(), text.GetSize());
}

std::string build_request_text(const SignRequest& sign, const std::string& host,
                               const std::string& machine_id, const std::string& body) {
  // Connection: close makes the service end the connection after replying, which is where
  // lerResposta stops reading; Content-Length is body.size(), so the trailing CR LF is not
  // counted.
  return std::string("POST ") + request_path(sign) + " HTTP/1.1\r\n"
         "Host: " + host + "\r\n"
         "Content-Type: application/json\r\n"
         "X-LUMAVAULT-UUID: " + machine_id + "\r\n"
         "x-app-version: " + kModuleVersionText + "\r\n"
         "x-app-so: " + kOperatingSystem + "\r\n"
         "Connection: close\r\n"
         "Content-Length: " + std::to_string(body.size()) + "\r\n"
         "\r\n" + body + "\r\n";
}
