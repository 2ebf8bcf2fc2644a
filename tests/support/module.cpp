#include "support/module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdexcept>

Module::Module(const char* path) {
  handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
  auto get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle_, "C_GetFunctionList"));
  if (get == nullptr || get(&functions_) != CKR_OK || functions_ == nullptr)
    throw std::runtime_error("C_GetFunctionList failed");
}

// The module is left loaded: applications rarely unload it, and the
// process ends with the test anyway.
Module::~Module() = default;

void Module::initialize() { ASSERT_EQ(functions_->C_Initialize(nullptr), CKR_OK); }

CK_SESSION_HANDLE Module::open_session(CK_FLAGS flags) {
  CK_SESSION_HANDLE session = 0;
  EXPECT_EQ(functions_->C_OpenSession(1, flags, nullptr, nullptr, &session), CKR_OK);
  return session;
}
