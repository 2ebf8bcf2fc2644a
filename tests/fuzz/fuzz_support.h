// What the fuzz targets share: a HOME of their own, and the module's
// function table with session 1 open, taken as applications take it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pkcs11/cryptoki.h"

// Makes a temporary HOME (in /dev/shm where there is one) with .config/ombrelin/certificados/, sets it as
// the process's HOME and removes it at exit. The log file's place is taken
// by a directory, so that log entries are dropped instead of piling up over
// millions of runs.
std::string fuzz_home();

// C_GetFunctionList, C_Initialize and C_OpenSession on slot 1; aborts when
// any of them fails.
CK_FUNCTION_LIST* fuzz_module();

// Writes bytes to path; aborts on failure.
void fuzz_write(const std::string& path, const uint8_t* data, std::size_t size);

// Aborts with a message when ok is false: a finding, not a crash of the
// fuzz harness.
void fuzz_check(bool ok, const char* what);

// Reads an input from front to back; past its end every read yields 0.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint64_t u64() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(byte()) << (8 * i);
    return v;
  }
  // Up to n bytes, fewer when the input ends first.
  std::string bytes(std::size_t n) {
    n = n < size_ - pos_ ? n : size_ - pos_;
    std::string out(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return out;
  }
  std::string rest() { return bytes(size_ - pos_); }
  bool done() const { return pos_ >= size_; }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};
