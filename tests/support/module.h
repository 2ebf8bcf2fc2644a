// Loads the built module with dlopen and takes its function table, the way
// applications do. One Module per test process.
#pragma once

#include <string>

#include "pkcs11/cryptoki.h"

class Module {
 public:
  explicit Module(const char* path = OMBRELIN_MODULE_PATH);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  CK_FUNCTION_LIST* operator->() const { return functions_; }
  CK_FUNCTION_LIST* table() const { return functions_; }
  void* handle() const { return handle_; }

  // C_Initialize, then C_OpenSession with the given flags; asserts success.
  void initialize();
  CK_SESSION_HANDLE open_session(CK_FLAGS flags = CKF_SERIAL_SESSION | CKF_RW_SESSION);

 private:
  void* handle_ = nullptr;
  CK_FUNCTION_LIST* functions_ = nullptr;
};
