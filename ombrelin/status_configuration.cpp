// The configuration directory, the environment "ambiente" selects and the
// machine identifier of that environment, read with the module's own
// configuration-file code.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "remote/config_files.h"
#include "status_checks.h"

namespace {

// Indexed by environment code, 0 to 3.
constexpr const char* kEnvironmentNames[] = {"development", "staging", "production", "test"};
constexpr const char* kCodes = "0 (development), 1 (staging), 2 (production) or 3 (test)";

// The configuration directory as the module builds it, without its
// trailing slash.
std::string config_dir() {
  // The module's path for the empty name is the directory with a trailing slash, which pop_back
  // drops. An empty result stays empty and means HOME is not set.
  std::string dir = caminhoConfig("");
  if (!dir.empty()) dir.pop_back();
  return dir;
}

bool exists(const std::string& path, struct stat& info) { return stat(path.c_str(), &info) == 0; }

std::string environment_text(int32_t code) {
  // Code 2 gives "2 (production)".
  return std::to_string(code) + " (" + kEnvironmentNames[code] + ")";
}

// A line of the file as the report quotes it: a long one is cut short.
std::string quoted(const std::string& line) {
  // A line over 40 bytes keeps its first 40 bytes, followed by a marker before the closing quote.
  constexpr std::size_t kShown = 40;
  if (line.size() <= kShown) return "\"" + line + "\"";
  return "\"" + line.substr(0, kShown) + "\xE2\x80\xA6\"";
}

// Enough of the identifier to tell two apart, never enough to use it.
std::string masked(const std::string& id) {
  // An identifier under 12 characters shows none of them. A 20-character one shows its first 4 and
  // "(20 characters)".
  const std::size_t shown = id.size() >= 12 ? 4 : 0;
  return id.substr(0, shown) + "\xE2\x80\xA6 (" + std::to_string(id.size()) + " characters)";
}

}  // namespace

std::string service_host(int32_t code) {
  char* host = nullptr;
  // Any error yields an empty host. On success the module's allocated string is copied, then
  // freed.
  if (_servidor_hostname(&host, code) != CKR_OK) return "";
  std::string out(host);
  std::free(host);
  return out;
}

void check_configuration_dir(Report& report) {
  const std::string dir = config_dir();
  // With HOME unset there is nothing further to check.
  if (dir.empty()) {
    report.add("configuration", CheckState::kFail,
               "HOME is not set: the module finds no configuration directory",
               "run the application with HOME set to the user's home directory");
    return;
  }
  struct stat info;
  if (!exists(dir, info)) {
    report
        .add("configuration", CheckState::kFail,
             "configuration directory " + dir + " does not exist",
             "create it with `mkdir -p " + dir + "/certificados` and put the certificates there")
        .field("path", dir);
  } else if (!S_ISDIR(info.st_mode)) {
    report
        .add("configuration", CheckState::kFail,
             "configuration directory " + dir + " is not a directory",
             "remove " + dir + " and create it as a directory with `mkdir -p " + dir +
                 "/certificados`")
        .field("path", dir);
  } else {
    report.add("configuration", CheckState::kOk, "configuration directory " + dir)
        .field("path", dir);
  }
}

void check_environment(Report& report) {
  const AmbienteFile file = lerArquivoAmbiente();
  const int32_t code = file.code;
  const std::string host = service_host(code);
  const std::string port = endpoint(code).port;
  const std::string service = "service " + host + ":" + port;
  const std::string path = caminhoConfig("ambiente");
  struct stat info;
  // Tells an "ambiente" file that exists but was not read apart from one that is absent.
  const bool present = !path.empty() && exists(path, info);

  Check* check = nullptr;
  // The branches go from an unknown content, to a line without digits, to a valid read, to an
  // unreadable file, and finally to no file, which uses the module's default.
  if (file.read && !file.known) {
    check = &report.add("environment", CheckState::kWarn,
                        "\"ambiente\" holds " + quoted(file.line) +
                            ", which names no environment: " + environment_text(code) +
                            " is used, " + service,
                        "write " + std::string(kCodes) + " on the first line of " + path +
                            ", or remove it to use production");
  } else if (file.read && file.line.find_first_of("0123456789") == std::string::npos) {
    // strtol reads a line without digits as 0: an empty file selects
    // development, which nobody means by writing nothing.
    check = &report.add("environment", CheckState::kWarn,
                        "\"ambiente\" holds " + quoted(file.line) + ", no number, which reads as " +
                            environment_text(code) + ": " + service,
                        "write " + std::string(kCodes) + " on the first line of " + path +
                            ", or remove it to use production");
  } else if (file.read) {
    check = &report.add("environment", CheckState::kOk,
                        "environment " + environment_text(code) + " from \"ambiente\": " + service);
  } else if (present) {
    check = &report.add(
        "environment", CheckState::kWarn,
        "\"ambiente\" cannot be read: " + environment_text(code) + " is used, " + service,
        "make " + path + " a readable file, or remove it to use production");
  } else {
    check = &report.add("environment", CheckState::kOk,
                        "environment " + environment_text(code) +
                            ", the default (no \"ambiente\" file): " + service);
  }
  // No add happens between the branch and here, so the pointer into the report is still valid.
  // These fields are added on every path.
  check->field("code", std::to_string(code))
      .field("name", kEnvironmentNames[code])
      .field("host", host)
      .field("port", port);
  // The raw line is given only when the file was read.
  if (file.read) check->field("ambiente", file.line);

  const std::string id_file = endpoint(code).machine_id_file;
  const std::string id_path = caminhoConfig(id_file.c_str());
  const std::string id = lerMaquinaId(code);
  // The fix text is shared by the three cases that send an empty identifier.
  const std::string fix = "put the identifier this computer was given for " +
                          std::string(kEnvironmentNames[code]) + " on the first line of " + id_path;
  const std::string empty_sent = ": C_Sign would send an empty machine identifier";
  // A non-empty identifier is checked first. The file system is examined only to explain why none
  // was read.
  if (!id.empty()) {
    const char last = id.back();
    // A trailing space, tab or carriage return is kept in the identifier and sent with it, so it
    // is only a warning.
    const bool trailing_blank = last == '\r' || last == ' ' || last == '\t';
    report
        .add("identifier", trailing_blank ? CheckState::kWarn : CheckState::kOk,
             "machine identifier from \"" + id_file + "\": " + masked(id) +
                 (trailing_blank ? ", ending in a blank or carriage return that is sent with it"
                                 : ""),
             trailing_blank ? "remove the trailing characters from the first line of " + id_path
                            : "")
        .field("file", id_path)
        .field("masked", masked(id));
  } else if (id_path.empty()) {
    report.add("identifier", CheckState::kFail, "no machine identifier: HOME is not set", fix);
  } else if (!exists(id_path, info)) {
    report
        .add("identifier", CheckState::kFail,
             "machine identifier file \"" + id_file + "\" does not exist" + empty_sent, fix)
        .field("file", id_path);
  } else if (!S_ISREG(info.st_mode) || access(id_path.c_str(), R_OK) != 0) {
    report
        .add("identifier", CheckState::kFail,
             "machine identifier file \"" + id_file + "\" cannot be read" + empty_sent,
             "make " + id_path + " a readable file")
        .field("file", id_path);
  } else {
    // The file exists and is readable, but its first line gave an empty identifier.
    report
        .add("identifier", CheckState::kFail,
             "the first line of \"" + id_file + "\" is empty" + empty_sent, fix)
        .field("file", id_path);
  }
}
