// A program that signs once through the module, for tests that need the
// signing program to have a particular name or path: loads the module
// given as its argument, signs 20 bytes with CKM_RSA_PKCS and key
// 0x80000005, and prints C_Sign's result.
#include <dlfcn.h>

#include <cstdio>

#include "pkcs11/cryptoki.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return 3;
  auto get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(module, "C_GetFunctionList"));
  CK_FUNCTION_LIST* f = nullptr;
  if (get == nullptr || get(&f) != CKR_OK) return 4;
  CK_SESSION_HANDLE session = 0;
  CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
  if (f->C_Initialize(nullptr) != CKR_OK ||
      f->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK ||
      f->C_SignInit(session, &mechanism, 0x80000005UL) != CKR_OK)
    return 5;
  CK_BYTE data[20] = {1, 2, 3};
  CK_BYTE signature[256];
  CK_ULONG length = sizeof signature;
  std::printf("%#lx\n", f->C_Sign(session, data, sizeof data, signature, &length));
  return 0;
}
