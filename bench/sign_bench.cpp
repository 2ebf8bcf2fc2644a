// What one remote signature costs the application, with the test signing
// service on loopback answering at once, next to the floor: one TLS 1.2
// handshake and one request with a context built beforehand.
//
// BM_SignAcceptedAtOnce          C_Sign from call to return: the signature
//                                request, one status query answered "ACEITO".
// BM_SignAcceptedAtOnceNotified  the same with the desktop notification run
//                                (a notify-send that does nothing).
// BM_SignTenWaitingThenAccepted  ten more status queries answered
//                                "AGUARDANDO" (fast-polling module, 50 ms
//                                apart): its CPU time less that of
//                                BM_SignAcceptedAtOnce, over ten, is the CPU
//                                time of one status query. One untimed
//                                signature first, on a service of its own;
//                                its counters give the full TLS handshakes
//                                (the service's count of connections that
//                                resumed no session) of that first
//                                signature and, on average, of each timed
//                                one after it.
// BM_FloorHandshakeAndRequest    one connection, handshake, status request
//                                and whole reply, with an SSL_CTX built once.
// BM_FloorAfterPause             the same, each after an untimed pause as
//                                long as the one between the status queries
//                                of BM_SignTenWaitingThenAccepted: what a
//                                connection costs a thread that has slept
//                                (cold caches, the first system calls after
//                                a sleep), for a like-for-like ratio.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pkcs11/cryptoki.h"
#include "support/signing_service.h"
#include "support/temp_home.h"

namespace {

constexpr CK_OBJECT_HANDLE kKey = 0x80000005UL;
constexpr int kRepliesPerService = 5000;
constexpr int kWaitingQueries = 10;
constexpr int kWaitingSignatures = 20;
// The fast-polling module's pause between status queries.
constexpr std::chrono::milliseconds kPollPause{50};
constexpr int kPausedFloors = 40;

void check(CK_RV rv, const char* what) {
  if (rv != CKR_OK) throw std::runtime_error(std::string(what) + " failed: " + std::to_string(rv));
}

// A status reply carrying a made-up 256-byte signature: the service's own
// signing (an openssl process per reply) would otherwise dominate.
std::string accepted_reply(int times) {
  const std::string signature(256, '\x5A');
  std::string text(4 * 256 / 3 + 4, '\0');
  text.resize(static_cast<std::size_t>(
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                      reinterpret_cast<const unsigned char*>(signature.data()), 256)));
  return R"({"json": {"status": "ACEITO", "desafioAssinado": ")" + text + R"("}, "times": )" +
         std::to_string(times) + "}";
}

std::string waiting_reply(int times) {
  return R"({"json": {"status": "AGUARDANDO", "desafioAssinado": null}, "times": )" +
         std::to_string(times) + "}";
}

// Replies are consumed in order: for each signature, the waiting ones, then
// the accepted one; with waiting replies, one signature more for the
// untimed first one.
std::string service_script(bool notified, int waiting) {
  const std::string post = std::string(R"({"json": {"id": 57, "notificacaoEnviada": )") +
                           (notified ? "true" : "false") + R"(}, "times": )" +
                           std::to_string(kRepliesPerService) + "}";
  std::string status = accepted_reply(kRepliesPerService);
  if (waiting > 0) {
    status.clear();
    for (int i = 0; i <= kWaitingSignatures; ++i)
      status += (i ? "," : "") + waiting_reply(waiting) + "," + accepted_reply(1);
  }
  return R"({"post": [)" + post + R"(], "status": [)" + status + "]}";
}

CK_FUNCTION_LIST* load(const char* path) {
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) throw std::runtime_error(dlerror());
  auto get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(module, "C_GetFunctionList"));
  CK_FUNCTION_LIST* f = nullptr;
  check(get(&f), "C_GetFunctionList");
  check(f->C_Initialize(nullptr), "C_Initialize");
  CK_SESSION_HANDLE session = 0;
  check(f->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &session), "C_OpenSession");
  return f;
}

// One HOME for the whole run, with a notify-send that does nothing first in
// PATH.
struct Environment {
  Environment() {
    const std::string bin = home.home() + "/bin";
    mkdir(bin.c_str(), 0755);
    write_file(bin + "/notify-send", "#!/bin/sh\nexit 0\n");
    chmod((bin + "/notify-send").c_str(), 0755);
    const char* path = std::getenv("PATH");
    setenv("PATH", (bin + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
  }
  TempHome home;
};

Environment& environment() {
  static Environment e;
  return e;
}

// Full handshakes of the first signature on the service, and per signature
// after it, from the service's record of every connection.
void count_full_handshakes(benchmark::State& state, const SigningService& service,
                           int connections_per_signature) {
  const std::vector<RecordedRequest> requests = service.requests();
  int first = 0;
  int later = 0;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].resumed) continue;
    (i < static_cast<std::size_t>(connections_per_signature) ? first : later) += 1;
  }
  state.counters["full_handshakes_first_signature"] = first;
  state.counters["full_handshakes_per_later_signature"] =
      static_cast<double>(later) / static_cast<double>(state.iterations());
}

void sign_loop(benchmark::State& state, const char* module_path, bool notified, int waiting) {
  environment();
  static CK_FUNCTION_LIST* real = nullptr;
  static CK_FUNCTION_LIST* fast = nullptr;
  CK_FUNCTION_LIST*& f = module_path == std::string(OMBRELIN_MODULE_PATH) ? real : fast;
  if (f == nullptr) f = load(module_path);
  SigningService service(replying(service_script(notified, waiting)));
  CK_BYTE data[51] = {0x30, 0x31};
  CK_BYTE signature[256];
  CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
  const auto sign = [&] {
    check(f->C_SignInit(1, &mechanism, kKey), "C_SignInit");
    CK_ULONG length = sizeof signature;
    check(f->C_Sign(1, data, sizeof data, signature, &length), "C_Sign");
    benchmark::DoNotOptimize(signature);
  };
  if (waiting > 0) sign();
  for (auto _ : state) sign();
  if (waiting > 0) count_full_handshakes(state, service, waiting + 2);
}

void BM_SignAcceptedAtOnce(benchmark::State& state) {
  sign_loop(state, OMBRELIN_MODULE_PATH, false, 0);
}

void BM_SignAcceptedAtOnceNotified(benchmark::State& state) {
  sign_loop(state, OMBRELIN_MODULE_PATH, true, 0);
}

void BM_SignTenWaitingThenAccepted(benchmark::State& state) {
  sign_loop(state, OMBRELIN_FASTPOLL_MODULE_PATH, false, kWaitingQueries);
}

struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};

// The same settings as the module's channel, built once.
std::unique_ptr<SSL_CTX, SslCtxFree> client_context() {
  std::unique_ptr<SSL_CTX, SslCtxFree> ctx(SSL_CTX_new(TLS_client_method()));
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx.get(), TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_verify_depth(ctx.get(), 4);
  SSL_CTX_set_cipher_list(ctx.get(), "HIGH:!aNULL:!kRSA:!PSK:!SRP:!MD5:!RC4");
  if (SSL_CTX_load_verify_locations(ctx.get(), test_pki("staging-chain.pem").c_str(), nullptr) != 1)
    throw std::runtime_error("cannot load the test PKI's staging chain");
  return ctx;
}

// The floor's connections one after the other, or each after a pause as
// long as the fast-polling module's between status queries (not timed).
void floor_loop(benchmark::State& state, bool paused) {
  environment();
  SigningService service(replying(R"({"status": [)" + accepted_reply(kRepliesPerService) + "]}"));
  auto ctx = client_context();
  const char* host = "prod.ombrelin.test";
  const std::string request = std::string("GET /lumavault-api/api/drivers/assinatura/57 HTTP/1.1\r\n"
                                          "Host: ") + host + "\r\nContent-Type: application/json\r\n"
                              "Cache-Control: no-cache\r\nConnection: close\r\n"
                              "X-LUMAVAULT-UUID: \r\n\r\n";
  char chunk[3000];
  for (auto _ : state) {
    if (paused) {
      state.PauseTiming();
      std::this_thread::sleep_for(kPollPause);
      state.ResumeTiming();
    }
    BIO* channel = BIO_new_ssl_connect(ctx.get());
    BIO_set_conn_hostname(channel, (std::string(host) + ":" + OMBRELIN_TEST_SERVICE_PORT).c_str());
    SSL* ssl = nullptr;
    BIO_get_ssl(channel, &ssl);
    SSL_set_tlsext_host_name(ssl, host);
    if (BIO_do_connect(channel) <= 0 || SSL_get_verify_result(ssl) != X509_V_OK)
      throw std::runtime_error("floor: connection failed");
    BIO_write(channel, request.data(), static_cast<int>(request.size()));
    std::size_t total = 0;
    for (int n; (n = BIO_read(channel, chunk, sizeof chunk)) > 0;) total += static_cast<std::size_t>(n);
    if (total == 0) throw std::runtime_error("floor: no reply");
    BIO_free_all(channel);
  }
}

void BM_FloorHandshakeAndRequest(benchmark::State& state) { floor_loop(state, false); }

void BM_FloorAfterPause(benchmark::State& state) { floor_loop(state, true); }

}  // namespace

BENCHMARK(BM_FloorHandshakeAndRequest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorAfterPause)->Unit(benchmark::kMillisecond)->Iterations(kPausedFloors);
BENCHMARK(BM_SignAcceptedAtOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignAcceptedAtOnceNotified)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignTenWaitingThenAccepted)->Unit(benchmark::kMillisecond)
    ->Iterations(kWaitingSignatures);

BENCHMARK_MAIN();
