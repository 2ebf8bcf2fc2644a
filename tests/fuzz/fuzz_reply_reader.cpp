// The reply-reading procedure over arbitrary reply bytes: lines of any
// length, no empty line, binary data, replies past the size bound, and
// channels that stop without closing. The channel is a small BIO that takes
// the request and hands the reply out in chunks of a size the input picks.
//
// Input: byte 0 picks the chunk size, byte 1 holds flags (bit 0: the
// channel ends in a retry instead of a close; bits 1 to 3 all set: the
// reply is repeated until it passes the size bound, rarely, since that is
// slow); the rest is the reply.
#include <openssl/bio.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "remote/net_limits.h"
#include "remote/reply_reader.h"

namespace {

struct Feed {
  std::string reply;
  std::size_t pos = 0;
  std::size_t chunk = 1;
  bool end_in_retry = false;
};

int feed_read(BIO* bio, char* out, int len) {
  auto* feed = static_cast<Feed*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  if (feed->pos >= feed->reply.size()) {
    // A retry with no socket to wait on: the reader takes it as a time-out.
    if (feed->end_in_retry) BIO_set_retry_read(bio);
    return feed->end_in_retry ? -1 : 0;
  }
  const std::size_t n =
      std::min({feed->chunk, feed->reply.size() - feed->pos, static_cast<std::size_t>(len)});
  std::memcpy(out, feed->reply.data() + feed->pos, n);
  feed->pos += n;
  return static_cast<int>(n);
}

int feed_write(BIO*, const char*, int len) { return len; }
long feed_ctrl(BIO*, int, long, void*) { return 0; }
int feed_create(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

BIO_METHOD* feed_method() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_TYPE_SOURCE_SINK | BIO_get_new_index(), "fuzz feed");
    BIO_meth_set_read(m, feed_read);
    BIO_meth_set_write(m, feed_write);
    BIO_meth_set_ctrl(m, feed_ctrl);
    BIO_meth_set_create(m, feed_create);
    return m;
  }();
  return method;
}

constexpr std::size_t kLinePiece = 2999;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_home();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  Feed feed;
  const uint8_t chunk = in.byte();
  feed.chunk = chunk == 0 ? 65536 : chunk * 37u;
  const uint8_t flags = in.byte();
  feed.end_in_retry = flags & 1;
  feed.reply = in.rest();
  if ((flags & 0x0E) == 0x0E && !feed.reply.empty()) {
    while (feed.reply.size() <= kMaxReplyBytes) feed.reply += feed.reply;
  }

  BIO* bio = BIO_new(feed_method());
  fuzz_check(bio != nullptr, "BIO_new");
  BIO_set_data(bio, &feed);
  std::vector<std::string> lines;
  std::string body = "stale";
  const bool sent =
      lerResposta(bio, "GET / HTTP/1.1\r\n\r\n", body, [&](const std::string& line) { lines.push_back(line); });
  BIO_free(bio);

  fuzz_check(sent, "a request that went out reads as failed");
  if (feed.reply.size() > kMaxReplyBytes) {
    fuzz_check(body.empty() && lines.empty(), "a reply past the bound is not dropped whole");
    return 0;
  }
  // The lines are the reply cut in pieces, none longer than the line
  // buffer, each ending at a line feed unless it is a full piece or the
  // last one; the body is everything after the first two-byte line.
  std::string joined;
  std::string expected_body;
  bool in_body = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    fuzz_check(!line.empty() && line.size() <= kLinePiece, "a line piece of the wrong size");
    const std::size_t newline = line.find('\n');
    fuzz_check(newline == std::string::npos || newline == line.size() - 1, "a line holds two lines");
    fuzz_check(line.back() == '\n' || line.size() == kLinePiece || i + 1 == lines.size(),
               "a line cut short");
    joined += line;
    if (in_body) expected_body += line;
    else if (line.size() == 2) in_body = true;
  }
  fuzz_check(joined == feed.reply, "the lines are not the reply");
  fuzz_check(body == expected_body, "the body is not what follows the first empty line");
  return 0;
}
