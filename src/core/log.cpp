#include "core/log.h"

#include <openssl/err.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

thread_local char logmsg[kLogMsgSize];

namespace {

// The log path has always been limited to 299 characters. A longer one is
// not cut down (that would name some other file): the entry is dropped.
constexpr std::size_t kMaxLogPath = 299;

bool log_path(std::string& path) {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return false;
  path = std::string(home) + "/.config/ombrelin/ombrelin.log";
  return path.size() <= kMaxLogPath;
}

// A signature's network errors are logged outside the module's state lock,
// while other threads log under it: the entry and the error lines that
// follow it are written as one.
std::mutex& log_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

void Log(const char* message) {
  try {
    std::string path;
    if (!log_path(path)) return;
    std::lock_guard<std::mutex> lock(log_mutex());
    FILE* file = std::fopen(path.c_str(), "a+");
    if (file == nullptr) return;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::fprintf(file, "%d-%02d-%02d %02d:%02d:%02d [%s] %s\n",
                 local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                 local.tm_hour, local.tm_min, local.tm_sec, kModuleVersionText,
                 message != nullptr ? message : "");
    if (ERR_peek_error() != 0) ERR_print_errors_fp(file);
    std::fclose(file);
  } catch (...) {
    // Logging must never change the caller's result.
  }
}
