// The diagnostic log: one time-stamped line per event in
// $HOME/.config/ombrelin/ombrelin.log, followed by any queued OpenSSL errors.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr const char* kModuleVersionText = "2.1.5";

// Buffer for the few messages that are formatted before logging. Each
// thread has its own, so that a message formatted on one thread is never
// overwritten by another thread's before it is written.
constexpr std::size_t kLogMsgSize = 512;
extern thread_local char logmsg[kLogMsgSize];

// Appends one line. Never fails its caller: when the file cannot be opened
// the entry is dropped. Safe to call from several threads at once: entries
// never interleave.
void Log(const char* message);

// The log file's path: "" when HOME is not set or the path would be longer
// than the log has always allowed (such entries are dropped).
std::string log_path();

// One entry as Log() would have written it: the message, then the text of
// the OpenSSL errors that were queued on the thread at that moment.
struct LogEntry {
  std::string message;
  std::string errors;
};

// While an object of this class lives, Log() on the thread that made it
// appends its entries here instead of writing the file. A program that
// reports on the module's set-up runs the module's own code under it, to
// learn what went wrong without writing to the user's log. Other threads
// log as always.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<LogEntry>& entries() const { return entries_; }
  void add(const char* message);

 private:
  LogCapture* previous_;
  std::vector<LogEntry> entries_;
};
