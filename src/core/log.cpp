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

// A signature's network errors are logged outside the module's state lock,
// while other threads log under it: the entry and the error lines that
// follow it are written as one.
std::mutex& log_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The capture of the calling thread, if any.
thread_local LogCapture* active_capture = nullptr;

// Collects OpenSSL's printed error lines, as ERR_print_errors_fp would
// write them into the file.
int append_error(const char* text, std::size_t length, void* out) {
  static_cast<std::string*>(out)->append(text, length);
  return 1;
}

}  // namespace

std::string log_path() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return std::string();
  std::string path = std::string(home) + "/.config/ombrelin/ombrelin.log";
  if (path.size() > kMaxLogPath) return std::string();
  return path;
}

LogCapture::LogCapture() : previous_(active_capture) { active_capture = this; }

LogCapture::~LogCapture() { active_capture = previous_; }

void LogCapture::add(const char* message) {
  LogEntry entry{message != nullptr ? message : "", std::string()};
  // The queue is emptied as the file writer empties it.
  if (ERR_peek_error() != 0) ERR_print_errors_cb(append_error, &entry.errors);
  entries_.push_back(std::move(entry));
}

void Log(const char* message) {
  try {
    if (active_capture != nullptr) {
      active_capture->add(message);
      return;
    }
    const std::string path = log_path();
    if (path.empty()) return;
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
