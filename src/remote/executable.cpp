/*
 * Reads the running executable's path from the /proc/self/exe link and extracts the last component
 * of a path.
 */
#include "remote/executable.h"

#include <filesystem>
#include <system_error>

std::string executable_path() {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : target.string();
}

std::string file_name(const std::string& path) {
  if (path.empty()) return ".";
  // Trailing slashes are skipped: for "a/b//", end is 2, the slash before it is at 1, start is 2,
  // and the result is "b".
  const std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return "/";
  const std::size_t slash = path.rfind('/', end);
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(start, end + 1 - start);
}
