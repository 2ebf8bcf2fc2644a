// The service's reply to a status query, body to outcome, and an accepted
// reply's signature into a caller's buffer of any size: the buffer is a
// heap block of exactly the size the caller stated, so that a write past it
// is caught, and what lands in it must be the signature, whole, or nothing.
//
// Input: bytes 0 and 1 are the caller's buffer size, the rest the body.
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "remote/status_polling.h"
#include "remote/status_reply.h"

namespace {

constexpr CK_BYTE kUntouched = 0xEE;

// An accepted signature re-encodes to its own text, but for the unused low
// bits of the last character before the padding.
void check_decoding(const std::string& text, const std::string& bytes) {
  const std::size_t padding = text.size() - (text.find_last_not_of('=') + 1);
  fuzz_check(bytes.size() == text.size() / 4 * 3 - padding, "decoded length");
  std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  encoded.resize(static_cast<std::size_t>(n));
  const std::size_t data_chars = text.size() - padding;
  fuzz_check(encoded.size() == text.size() &&
                 encoded.compare(0, data_chars - 1, text, 0, data_chars - 1) == 0 &&
                 encoded.compare(data_chars, padding, text, data_chars, padding) == 0,
             "decoded bytes do not encode back to the text");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_home();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const CK_ULONG capacity = in.byte() | (in.byte() << 8);
  const std::string body = in.rest();
  const StatusReply reply = parse_status_reply(body);
  if (reply.kind != StatusKind::kAccepted) {
    fuzz_check(reply.signature.empty(), "a signature outside an accepted reply");
    return 0;
  }

  std::string bytes;
  const SignatureText decoded = decode_signature(reply.signature, bytes);
  if (decoded == SignatureText::kDecoded) check_decoding(reply.signature, bytes);

  std::unique_ptr<CK_BYTE[]> buffer(new CK_BYTE[capacity]);
  std::memset(buffer.get(), kUntouched, capacity);
  SignatureBuffer out{buffer.get(), capacity};
  const CK_RV rv = entregarAssinatura(reply.signature, body, out);
  switch (rv) {
    case CKR_OK:
      fuzz_check(decoded == SignatureText::kDecoded && out.length == bytes.size() &&
                     std::memcmp(buffer.get(), bytes.data(), bytes.size()) == 0,
                 "the signature delivered is not the one decoded");
      return 0;
    case CKR_BUFFER_TOO_SMALL:
      fuzz_check(decoded == SignatureText::kDecoded && bytes.size() > capacity,
                 "refused a signature that fits");
      break;
    case CKR_FUNCTION_FAILED:
      fuzz_check(decoded != SignatureText::kDecoded, "refused a signature that decodes");
      break;
    default:
      fuzz_check(false, "an unexpected result");
  }
  fuzz_check(out.length == kSignatureLength, "a length other than the stated one on failure");
  for (CK_ULONG i = 0; i < capacity; ++i)
    fuzz_check(buffer[i] == kUntouched, "the buffer touched on failure");
  return 0;
}
