/*
 * Gives every fuzz target a private environment: fuzz_home makes a temporary directory holding the
 * .config/ombrelin tree, sets it as HOME and has it removed at exit, and fuzz_module takes the
 * function table, initializes it and opens session 1. The targets call fuzz_home before
 * fuzz_module, so HOME already points at the new tree when C_Initialize runs. fuzz_check turns any
 * failed condition into an abort.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// A function-local static, so that remove_home can still reach the path at exit; it stays empty
// until fuzz_home assigns it.
std::string& home_dir() {
  static std::string dir;
  return dir;
}

// Runs from atexit; the error_code overload keeps a failed removal from throwing during exit.
void remove_home() {
  std::error_code ignored;
  if (!home_dir().empty()) fs::remove_all(home_dir(), ignored);
}

}  // namespace

void fuzz_check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  // An abort rather than a normal exit, so that the fuzzer records the input that caused it.
  std::abort();
}

std::string fuzz_home() {
  // Every run writes files: in memory, where there is such a file system,
  // they cost microseconds instead of milliseconds.
  std::error_code error;
  // The error_code overload makes a missing /dev/shm a plain false instead of an exception.
  const fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm")
                                                           : fs::temp_directory_path();
  std::string pattern = (base / "ombrelin-fuzz-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, which is why it gets the string's writable buffer.
  fuzz_check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  home_dir() = pattern;
  std::atexit(remove_home);
  fs::create_directories(pattern + "/.config/ombrelin/certificados");
  fs::create_directories(pattern + "/.config/ombrelin/ombrelin.log");
  setenv("HOME", pattern.c_str(), 1);
  return pattern;
}

CK_FUNCTION_LIST* fuzz_module() {
  CK_FUNCTION_LIST* f = nullptr;
  fuzz_check(C_GetFunctionList(&f) == CKR_OK && f != nullptr, "C_GetFunctionList");
  fuzz_check(f->C_Initialize(nullptr) == CKR_OK, "C_Initialize");
  CK_SESSION_HANDLE session = 0;
  // The targets pass session handle 1 literally, so any other handle fails here.
  fuzz_check(f->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &session) == CKR_OK &&
                 session == 1,
             "C_OpenSession");
  return f;
}

void fuzz_write(const std::string& path, const uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  fuzz_check(static_cast<bool>(out.flush()), "writing a fuzz file");
}
