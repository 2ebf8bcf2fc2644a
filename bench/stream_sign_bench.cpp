// Multi-part signing of a large input with CKM_SHA256_RSA_PKCS: C_SignUpdate
// over 256 MiB in 64 KiB parts and C_SignFinal against the test signing
// service, beside `openssl dgst -sha256` of the same bytes in the same run.
//
// Each signature runs in a fresh process (stream_sign_probe), so that its
// peak resident memory (the largest of the runs) is the signature's own;
// its CPU time is that of the sign calls alone. OpenSSL's is the whole command's less the same command
// over an empty file (its start-up). Every signature is verified against
// the certificate over the SHA-256 of the bytes.
//
// Goals: the module's CPU time at most 1.1 times OpenSSL's; the same peak
// resident memory for 16 MiB and for 256 MiB, since the parts feed a
// running digest and are never kept.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/signing_service.h"
#include "support/temp_home.h"
#include "support/test_certs.h"

extern char** environ;

namespace {

constexpr unsigned long kNumber = 7;
constexpr unsigned long long kMiB = 1024 * 1024;
constexpr unsigned long long kSmall = 16 * kMiB;
constexpr unsigned long long kLarge = 256 * kMiB;
constexpr int kRuns = 3;
// Peak resident memory that differs by less than this is the same: page
// granularity and the allocator's arenas, not the data.
constexpr long kSameMemoryKiB = 1024;

struct Run {
  std::string out;
  double cpu_seconds = 0;  // user and system time of the process
};

// Runs argv with the process's environment, stdout captured.
Run run(const std::vector<std::string>& args) {
  std::vector<std::string> text = args;
  std::vector<char*> argv;
  for (auto& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out_pipe[2];
  if (pipe(out_pipe) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  if (spawned != 0) throw std::runtime_error("cannot run " + args[0]);
  Run result;
  char buffer[4096];
  for (ssize_t n; (n = read(out_pipe[0], buffer, sizeof buffer)) > 0;) result.out.append(buffer, n);
  close(out_pipe[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  result.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return result;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void write_random(const std::string& path, unsigned long long bytes) {
  std::vector<unsigned char> chunk(kMiB);
  FILE* out = std::fopen(path.c_str(), "wb");
  for (unsigned long long done = 0; done < bytes; done += chunk.size()) {
    RAND_bytes(chunk.data(), static_cast<int>(chunk.size()));
    std::fwrite(chunk.data(), 1, chunk.size(), out);
  }
  std::fclose(out);
}

std::string sha256_of(const std::string& path, unsigned long long bytes) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  std::vector<unsigned char> chunk(kMiB);
  FILE* in = std::fopen(path.c_str(), "rb");
  for (unsigned long long done = 0; done < bytes; done += chunk.size()) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), in);
    EVP_DigestUpdate(ctx.get(), chunk.data(), got);
  }
  std::fclose(in);
  std::string digest(32, '\0');
  EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(digest.data()), nullptr);
  return digest;
}

std::string from_hex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

bool verifies(EVP_PKEY* key, const std::string& digest, const std::string& signature) {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key, nullptr),
                                                                  EVP_PKEY_CTX_free);
  return EVP_PKEY_verify_init(ctx.get()) == 1 &&
         EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
         EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) == 1 &&
         EVP_PKEY_verify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                         signature.size(), reinterpret_cast<const unsigned char*>(digest.data()),
                         digest.size()) == 1;
}

struct Signed {
  double cpu_seconds;
  long max_rss_kib;
};

// One signature of the first `bytes` of the file, checked.
Signed sign(const std::string& file, unsigned long long bytes, EVP_PKEY* key,
            const std::string& digest) {
  const Run probe = run({STREAM_SIGN_PROBE_PATH, OMBRELIN_MODULE_PATH,
                         std::to_string(0x80000000UL + kNumber), file, std::to_string(bytes)});
  std::istringstream fields(probe.out);
  long long cpu_ns = 0;
  long peak_kib = 0;
  std::string hex;
  fields >> cpu_ns >> peak_kib >> hex;
  const std::string signature = from_hex(hex);
  if (!verifies(key, digest, signature))
    throw std::runtime_error("the " + std::to_string(signature.size()) + "-byte signature of " +
                             std::to_string(bytes / kMiB) + " MiB does not verify");
  return {static_cast<double>(cpu_ns) * 1e-9, peak_kib};
}

void goal(const std::string& text, double value, double limit, const char* unit = "") {
  std::printf("  %s: %.3f%s (goal <= %.4g%s) %s\n", text.c_str(), value, unit, limit, unit,
              value <= limit ? "met" : "MISSED");
}

}  // namespace

int main() try {
  TempHome home;
  // The hash-and-sign mechanisms are the compatible profile's.
  home.write_config("perfil", "compat\n");
  // A notify-send that does nothing, first in PATH.
  const std::string bin = home.home() + "/bin";
  mkdir(bin.c_str(), 0755);
  write_file(bin + "/notify-send", "#!/bin/sh\nexit 0\n");
  chmod((bin + "/notify-send").c_str(), 0755);
  const char* path = std::getenv("PATH");
  setenv("PATH", (bin + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);

  testcerts::TestCert cert = testcerts::make_test_cert(testcerts::make_rsa_key(2048));
  write_file(home.cert_dir() + "/" + std::to_string(kNumber) + ".cer", cert.der);
  const std::string key_file = home.home() + "/key.pem";
  FILE* pem = std::fopen(key_file.c_str(), "w");
  PEM_write_PrivateKey(pem, cert.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(pem);

  ServiceOptions options = replying(
      R"({"post": [{"json": {"id": 4242, "notificacaoEnviada": false}, "times": 100}],)"
      R"( "status": [{"json": {"status": "ACEITO", "desafioAssinado": ""}, "sign": true,)"
      R"( "times": 100}]})");
  options.keys[kNumber] = key_file;
  SigningService service(options);

  const std::string data = home.home() + "/data";
  const std::string empty = home.home() + "/empty";
  write_random(data, kLarge);
  write_file(empty, "");
  const std::string small_digest = sha256_of(data, kSmall);
  const std::string large_digest = sha256_of(data, kLarge);

  // Once untimed, so that every timed run finds the file in the page cache.
  run({"openssl", "dgst", "-sha256", "-binary", data});

  std::vector<double> ours, openssl, openssl_start;
  std::vector<long> small_rss, large_rss;
  for (int i = 0; i < kRuns; ++i) {
    const Signed small = sign(data, kSmall, cert.key.get(), small_digest);
    const Signed large = sign(data, kLarge, cert.key.get(), large_digest);
    small_rss.push_back(small.max_rss_kib);
    large_rss.push_back(large.max_rss_kib);
    ours.push_back(large.cpu_seconds);
    const Run dgst = run({"openssl", "dgst", "-sha256", "-binary", data});
    if (dgst.out != large_digest) throw std::runtime_error("openssl dgst gave another digest");
    openssl.push_back(dgst.cpu_seconds);
    openssl_start.push_back(run({"openssl", "dgst", "-sha256", "-binary", empty}).cpu_seconds);
  }

  const double ours_cpu = median(ours);
  const double openssl_cpu = median(openssl) - median(openssl_start);
  const auto max_of = [](const std::vector<long>& v) { return *std::max_element(v.begin(), v.end()); };
  const long small_peak = max_of(small_rss), large_peak = max_of(large_rss);

  std::printf("\nMulti-part CKM_SHA256_RSA_PKCS over %llu MiB in 64 KiB parts, median of %d runs"
              " (every signature verified):\n", kLarge / kMiB, kRuns);
  std::printf("  module, C_SignInit to C_SignFinal      CPU %8.3f s\n", ours_cpu);
  std::printf("  openssl dgst -sha256, less its start-up CPU %8.3f s  (start-up %.3f s)\n",
              openssl_cpu, median(openssl_start));
  std::printf("  peak resident memory of the signing process: %ld KiB for %llu MiB,"
              " %ld KiB for %llu MiB\n", small_peak, kSmall / kMiB, large_peak, kLarge / kMiB);
  std::printf("\nGoals:\n");
  goal("module CPU / OpenSSL CPU", ours_cpu / openssl_cpu, 1.1);
  goal("peak memory, 256 MiB less 16 MiB", static_cast<double>(large_peak - small_peak),
       static_cast<double>(kSameMemoryKiB), " KiB");
  return 0;
} catch (const std::exception& e) {
  std::cerr << "stream_sign_bench: " << e.what() << "\n";
  return 1;
}
