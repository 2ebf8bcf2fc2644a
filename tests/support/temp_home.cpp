/*
 * Whole-file read and write helpers, and a TempHome that creates a temporary home with a
 * certificate directory and points HOME at it. On destruction, HOME is restored, or unset if it
 * was unset, and the directory is removed. log_messages keeps the lines with the log's timestamp
 * and version prefix, without that prefix.
 */
#include "support/temp_home.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Truncates any existing file; a failed open or write throws.
  if (!out) throw std::runtime_error("cannot write " + path);
}

TempHome::TempHome() {
  std::string pattern = (fs::temp_directory_path() / "ombrelin-home-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  home_ = pattern;
  fs::create_directories(cert_dir());
  if (const char* old = std::getenv("HOME")) {
    had_home_ = true;
    old_home_ = old;
  }
  setenv("HOME", home_.c_str(), 1);
}

TempHome::~TempHome() {
  // HOME is unset again only when it was unset before the constructor.
  if (had_home_) setenv("HOME", old_home_.c_str(), 1);
  else unsetenv("HOME");
  std::error_code ignored;
  fs::remove_all(home_, ignored);
}

std::string TempHome::log() const { return read_file(log_path()); }

std::vector<std::string> TempHome::log_messages() const {
  // Only the fixed-size prefix goes through the regex: std::regex is
  // recursive and far too slow on the very long messages some tests log.
  static const std::regex prefix(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[2\.1\.5\] )");
  // The prefix is 28 characters: date, time and bracketed version, each followed by one space.
  static const std::size_t prefix_size = std::string("2026-01-01 00:00:00 [2.1.5] ").size();
  std::vector<std::string> out;
  std::istringstream lines(log());
  for (std::string line; std::getline(lines, line);)
    if (line.size() >= prefix_size && std::regex_match(line.substr(0, prefix_size), prefix))
      out.push_back(line.substr(prefix_size));
  return out;
}

void TempHome::write_config(const std::string& name, const std::string& content) const {
  write_file(config_dir() + "/" + name, content);
}
