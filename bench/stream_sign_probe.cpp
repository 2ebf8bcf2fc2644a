// One multi-part signature in a process of its own, so that its peak
// resident memory is the signature's: loads the module, signs the first
// BYTES of FILE with CKM_SHA256_RSA_PKCS by C_SignUpdate in 64 KiB parts
// and C_SignFinal, and prints the CPU time of those calls in nanoseconds,
// the process's peak resident memory in KiB and the signature in hex. The caller sets HOME (with the compatible
// profile on) and runs it where the test signing service answers.
//
// usage: stream_sign_probe MODULE KEY_HANDLE FILE BYTES
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "pkcs11/cryptoki.h"

namespace {

constexpr std::size_t kPart = 64 * 1024;

int fail(const char* what, CK_RV rv) {
  std::fprintf(stderr, "stream_sign_probe: %s failed: 0x%lx\n", what, rv);
  return 1;
}

// VmHWM of /proc/self/status: the peak of this process's own memory since
// it was started. (The rusage a parent collects would also hold the
// parent's peak: a spawned child carries it over from before its exec.)
long peak_rss_kib() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(status);
  return kib;
}

long long cpu_ns() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: stream_sign_probe MODULE KEY_HANDLE FILE BYTES\n");
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "stream_sign_probe: %s\n", dlerror());
    return 1;
  }
  auto get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(module, "C_GetFunctionList"));
  CK_FUNCTION_LIST* f = nullptr;
  if (CK_RV rv = get(&f); rv != CKR_OK) return fail("C_GetFunctionList", rv);
  if (CK_RV rv = f->C_Initialize(nullptr); rv != CKR_OK) return fail("C_Initialize", rv);
  CK_SESSION_HANDLE session = 0;
  if (CK_RV rv = f->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &session); rv != CKR_OK)
    return fail("C_OpenSession", rv);
  const CK_OBJECT_HANDLE key = std::strtoul(argv[2], nullptr, 0);
  const int fd = open(argv[3], O_RDONLY);
  if (fd < 0) {
    std::perror(argv[3]);
    return 1;
  }
  unsigned long long left = std::strtoull(argv[4], nullptr, 10);

  std::vector<CK_BYTE> part(kPart);
  CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
  const long long start = cpu_ns();
  if (CK_RV rv = f->C_SignInit(session, &mechanism, key); rv != CKR_OK)
    return fail("C_SignInit", rv);
  while (left > 0) {
    const ssize_t got = read(fd, part.data(), left < kPart ? left : kPart);
    if (got <= 0) {
      std::fprintf(stderr, "stream_sign_probe: %s is shorter than asked\n", argv[3]);
      return 1;
    }
    if (CK_RV rv = f->C_SignUpdate(session, part.data(), static_cast<CK_ULONG>(got));
        rv != CKR_OK)
      return fail("C_SignUpdate", rv);
    left -= static_cast<unsigned long long>(got);
  }
  CK_BYTE signature[512];
  CK_ULONG length = sizeof signature;
  if (CK_RV rv = f->C_SignFinal(session, signature, &length); rv != CKR_OK)
    return fail("C_SignFinal", rv);
  const long long spent = cpu_ns() - start;
  close(fd);

  std::printf("%lld %ld ", spent, peak_rss_kib());
  for (CK_ULONG i = 0; i < length; ++i) std::printf("%02x", signature[i]);
  std::printf("\n");
  return 0;
}
