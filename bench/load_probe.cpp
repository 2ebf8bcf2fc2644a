// Loads one PKCS #11 module in a fresh process, as an application starting
// up does, and prints how long dlopen, C_GetFunctionList and C_Initialize
// took together, in nanoseconds. Links nothing the modules use, so that
// every library they need is loaded on the clock.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>

#include "pkcs11/cryptoki.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s MODULE\n", argv[0]);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  auto get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(module, "C_GetFunctionList"));
  CK_FUNCTION_LIST* f = nullptr;
  if (get == nullptr || get(&f) != CKR_OK || f->C_Initialize(nullptr) != CKR_OK) return 1;
  const auto end = std::chrono::steady_clock::now();
  std::printf("%lld\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()));
  return 0;
}
