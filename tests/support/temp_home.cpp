#include "support/temp_home.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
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
  if (had_home_) setenv("HOME", old_home_.c_str(), 1);
  else unsetenv("HOME");
  std::error_code ignored;
  fs::remove_all(home_, ignored);
}

std::string TempHome::log() const { return read_file(log_path()); }

void TempHome::write_config(const std::string& name, const std::string& content) const {
  write_file(config_dir() + "/" + name, content);
}
