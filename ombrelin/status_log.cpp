// The diagnostic log: where the module writes, how much it holds and its
// last lines. Only read: status itself never writes to it.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "status_checks.h"
#include "text_lines.h"

namespace {

constexpr std::size_t kLastLines = 5;
// Enough of the file's end for its last lines; the log grows without
// bound, and reading all of it would only be slow.
constexpr std::streamoff kTail = 64 * 1024;

std::vector<std::string> last_lines(const std::string& path, std::streamoff size) {
  std::ifstream in(path, std::ios::binary);
  const std::streamoff start = size > kTail ? size - kTail : 0;
  in.seekg(start);
  std::string tail(static_cast<std::size_t>(size - start), '\0');
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  tail.resize(static_cast<std::size_t>(in.gcount()));

  std::vector<std::string> lines = split_lines(tail);
  // A tail that starts mid-file starts mid-line.
  if (start > 0 && !lines.empty()) lines.erase(lines.begin());
  if (lines.size() > kLastLines) lines.erase(lines.begin(), lines.end() - kLastLines);
  return lines;
}

}  // namespace

void check_log(Report& report) {
  const std::string path = log_path();
  if (path.empty()) {
    report.add("log", CheckState::kOk,
               "no diagnostic log: HOME is not set, or its path is too long");
    return;
  }
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    report.add("log", CheckState::kOk, "diagnostic log " + path + ": none yet").field("path", path);
    return;
  }
  if (!S_ISREG(info.st_mode) || access(path.c_str(), R_OK) != 0) {
    report
        .add("log", CheckState::kWarn, "diagnostic log " + path + " cannot be read",
             "make it a readable file, or remove it")
        .field("path", path);
    return;
  }
  const std::string size = std::to_string(info.st_size);
  Check& check = report.add("log", CheckState::kOk,
                            "diagnostic log " + path + ", " + size + " bytes" +
                                (info.st_size > 0 ? ", last lines:" : ""));
  check.field("path", path).field("size", size);
  check.lines = last_lines(path, info.st_size);
}
