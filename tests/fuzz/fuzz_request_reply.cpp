// The service's reply to a signature request, body to request id: any
// bytes, deeply nested JSON, numbers of every size and type, NUL bytes.
// A request id is never 0, and nothing but a taken request carries one.
#include <string>

#include "fuzz_support.h"
#include "remote/request_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const RequestReply reply = parse_request_reply(body);
  if (reply.kind == RequestReplyKind::kTaken) {
    fuzz_check(reply.id != 0, "a request taken under id 0");
  } else {
    fuzz_check(reply.id == 0, "a failed reply carries an id");
  }
  return 0;
}
