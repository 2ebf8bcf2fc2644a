// A temporary HOME holding .config/ombrelin/ (and its certificados/), set as
// the process's HOME for the life of the object and removed afterwards.
#pragma once

#include <string>
#include <vector>

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& home() const { return home_; }
  std::string config_dir() const { return home_ + "/.config/ombrelin"; }
  std::string cert_dir() const { return config_dir() + "/certificados"; }
  std::string log_path() const { return config_dir() + "/ombrelin.log"; }

  // The log's content, or "" when there is none.
  std::string log() const;
  // The message of every entry of the log, in order, without the time stamp
  // and version that begin its line; lines the TLS library added are left
  // out.
  std::vector<std::string> log_messages() const;
  void write_config(const std::string& name, const std::string& content) const;

 private:
  std::string home_;
  std::string old_home_;
  bool had_home_ = false;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
