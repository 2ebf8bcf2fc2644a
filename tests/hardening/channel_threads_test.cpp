// The service channel's shared state from several threads at once: the
// first connections race to build the one context, and every later one
// takes and replaces its host's kept session while the others do the same.
// Run in the ThreadSanitizer build too, where any data race fails the run.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "remote/reply_reader.h"
#include "remote/service_settings.h"
#include "remote/tls_channel.h"
#include "support/signing_service.h"
#include "support/temp_home.h"

namespace {

constexpr int kThreads = 4;
constexpr int kConnections = 10;  // per thread

TEST(ChannelThreads, ConnectionsFromFourThreadsAtOnce) {
  TempHome home;
  SigningService service(replying(R"({"other": [{"body": "ok", "times": )" +
                                  std::to_string(kThreads * kConnections) + "}]}"));
  const char* const hosts[] = {"prod.ombrelin.test", "hom.ombrelin.test"};
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kConnections; ++i) {
        TlsChannel channel;
        if (!conectar(channel, hosts[t % 2], service_settings::kPort)) continue;
        std::string body;
        if (lerResposta(channel.channel.get(), "GET / HTTP/1.1\r\n\r\n", body) && body == "ok")
          ++answered;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(answered, kThreads * kConnections);
  EXPECT_EQ(home.log_messages(), std::vector<std::string>{});
  // Only a thread's first connection may find no session kept for its
  // host: every later one offers one, and the service takes it up.
  int full = 0;
  for (const RecordedRequest& request : service.requests()) full += request.resumed ? 0 : 1;
  EXPECT_LE(full, kThreads);
}

}  // namespace
