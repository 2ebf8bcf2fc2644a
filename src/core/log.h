// The diagnostic log: one time-stamped line per event in
// $HOME/.config/ombrelin/ombrelin.log, followed by any queued OpenSSL errors.
#pragma once

#include <cstddef>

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
