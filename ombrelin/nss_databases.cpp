#include "nss_databases.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "nss_module_db.h"
#include "profiles_ini.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kShared = "shared (Chromium and other NSS applications)";

// Where each application keeps its profiles.ini, relative to the home
// directory, or to the XDG configuration directory when `xdg` is set.
// Firefox moved new profiles from ~/.mozilla to the XDG directory;
// Thunderbird follows the same toolkit code. Snap packages keep their
// data under ~/snap/NAME/common, flatpaks under ~/.var/app/ID (whose
// XDG directory is config/).
struct ProfileLocation {
  const char* application;
  const char* dir;
  bool xdg;
};

constexpr ProfileLocation kLocations[] = {
    {"Firefox", "mozilla/firefox", true},
    {"Firefox", ".mozilla/firefox", false},
    {"Firefox", "snap/firefox/common/.mozilla/firefox", false},
    {"Firefox", "snap/firefox/common/.config/mozilla/firefox", false},
    {"Firefox", ".var/app/org.mozilla.firefox/.mozilla/firefox", false},
    {"Firefox", ".var/app/org.mozilla.firefox/config/mozilla/firefox", false},
    {"Thunderbird", "thunderbird", true},
    {"Thunderbird", ".thunderbird", false},
    {"Thunderbird", "snap/thunderbird/common/.thunderbird", false},
    {"Thunderbird", "snap/thunderbird/common/.config/thunderbird", false},
    {"Thunderbird", ".var/app/org.mozilla.Thunderbird/.thunderbird", false},
    {"Thunderbird", ".var/app/org.mozilla.Thunderbird/config/thunderbird", false},
};

// The XDG configuration directories the applications may use: the one
// XDG_CONFIG_HOME names, and ~/.config, which it names when unset.
std::vector<fs::path> config_homes(const fs::path& home) {
  std::vector<fs::path> out;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') out.emplace_back(xdg);
  if (out.empty() || out[0] != home / ".config") out.push_back(home / ".config");
  return out;
}

bool present(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

// What keeps NSS from reading and writing the database in dir.
void check(NssDatabase& db, bool may_be_missing) {
  const fs::path dir = db.path;
  std::error_code error;
  const fs::file_status status = fs::status(dir, error);
  if (status.type() == fs::file_type::not_found) {
    if (!may_be_missing) {
      db.condition = DatabaseCondition::kMissing;
      db.problem = "directory does not exist";
    }
    return;
  }
  if (error || status.type() != fs::file_type::directory) {
    db.condition = DatabaseCondition::kUnusable;
    db.problem = error ? "cannot read the directory: " + error.message() : "not a directory";
    return;
  }
  if (access(db.path.c_str(), R_OK | W_OK | X_OK) != 0) {
    db.condition = DatabaseCondition::kUnusable;
    db.problem = std::string("cannot read and write the directory: ") + std::strerror(errno);
    return;
  }
  // NSS's sql format is cert9.db, key4.db and pkcs11.txt. A profile with
  // only the old Berkeley DB files has not been opened by an application
  // of the last years; converting it is the application's business.
  const bool legacy = present(dir / "cert8.db") || present(dir / "secmod.db");
  if (legacy && !present(dir / "cert9.db") && !present(dir / "pkcs11.txt")) {
    db.condition = DatabaseCondition::kLegacy;
    db.problem = "legacy database format (cert8.db): open the profile once with a current " +
                 (db.application == kShared ? std::string("NSS application") : db.application);
  }
}

// The same directory reached twice (two profiles.ini, a symbolic link, a
// path with ".." in it) is one database.
std::string identity(const std::string& path) {
  std::error_code error;
  const fs::path real = fs::canonical(path, error);
  return error ? fs::path(path).lexically_normal().string() : real.string();
}

}  // namespace

std::vector<NssDatabase> find_nss_databases(const std::string& home) {
  std::vector<NssDatabase> out;
  std::set<std::string> seen;
  const auto add = [&](NssDatabase db, bool may_be_missing) {
    if (!seen.insert(identity(db.path)).second) return;
    check(db, may_be_missing);
    out.push_back(std::move(db));
  };
  const std::vector<fs::path> xdg_homes = config_homes(home);
  for (const ProfileLocation& location : kLocations) {
    std::vector<fs::path> bases = location.xdg ? xdg_homes : std::vector<fs::path>{home};
    for (const fs::path& base : bases) {
      for (const ListedProfile& profile :
           read_profiles_ini((base / location.dir / "profiles.ini").string()))
        add({location.application, profile.name, profile.path, "", DatabaseCondition::kUsable},
            false);
    }
  }
  add({kShared, "", (fs::path(home) / ".pki/nssdb").string(), "", DatabaseCondition::kUsable},
      true);
  return out;
}

RegistrationState query_registration(const NssDatabase& db, const std::string& module_path) {
  if (!db.problem.empty()) return {Registration::kUnknown, db.problem};
  if (!present(db.path)) return {Registration::kNotRegistered, "the database does not exist yet"};
  const ModuleList list = read_module_list(db.path);
  if (!list.error.empty()) return {Registration::kUnknown, list.error};
  const ModuleMatch match = match_module(list.entries, kModuleName, module_path);
  if (match.ours) return {Registration::kRegistered, ""};
  if (match.other_name)
    return {Registration::kRegistered, "under the name \"" + match.other_name->name + "\""};
  if (match.other_library)
    return {Registration::kNotRegistered, std::string("the name ") + kModuleName +
                                              " is given to another library, " +
                                              match.other_library->library};
  return {Registration::kNotRegistered, ""};
}
