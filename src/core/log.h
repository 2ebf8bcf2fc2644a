// The diagnostic log: one time-stamped line per event in
// $HOME/.config/ombrelin/ombrelin.log, followed by any queued OpenSSL errors.
#pragma once

#include <cstddef>

constexpr const char* kModuleVersionText = "2.1.5";

// Shared buffer for the few messages that are formatted before logging.
// Callers format into it while holding the state lock.
constexpr std::size_t kLogMsgSize = 512;
extern char logmsg[kLogMsgSize];

// Appends one line. Never fails its caller: when the file cannot be opened
// the entry is dropped.
void Log(const char* message);
