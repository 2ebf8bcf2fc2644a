// Where the module is registered: each NSS database of the user, as
// `ombrelin register` finds them, and p11-kit's module configuration.
// Information only: these lines never change the exit status.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "nss_databases.h"
#include "objects/cert_dir.h"
#include "status_checks.h"
#include "text_lines.h"

namespace {

// Fix text shared by the database warnings that registering again can clear.
const std::string kRegister = "run `ombrelin register`";

// Resolves links and relative parts so two spellings of one file compare equal; if realpath fails,
// for a missing file say, the path is kept as given. The unique_ptr frees the buffer realpath
// allocates.
std::string real_path(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), std::free);
  return real ? std::string(real.get()) : path;
}

// The "module:" value of a p11-kit module file, "" when it has none.
std::string module_of(const std::string& file) {
  // A file that cannot be opened gives no lines, and so "".
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const std::string text = trim(line);
    // The first trimmed line starting with "module:" wins; its seven key characters are dropped
    // and the rest trimmed again.
    if (text.rfind("module:", 0) == 0) return trim(text.substr(7));
  }
  return "";
}

// p11-kit's module configuration directories, system ones first; the
// user's own last, as p11-kit merges them.
std::vector<std::string> p11kit_config_dirs() {
  std::vector<std::string> dirs;
  for (const char* dir :
       {OMBRELIN_P11KIT_MODULE_CONFIGS, OMBRELIN_P11KIT_SYSTEM_MODULES, "/etc/pkcs11/modules"}) {
    // The configured directories may be empty or repeat one another; empty ones are skipped and
    // repeats kept once, in first-seen order.
    if (*dir != '\0' && std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
  }
  // Without HOME the user's own directory is left out.
  if (const char* home = std::getenv("HOME"))
    dirs.push_back(std::string(home) + "/.config/pkcs11/modules");
  return dirs;
}

// The module file of p11-kit's configuration that loads module_path, or "".
std::string p11kit_module_file(const std::string& module_path) {
  // The wanted path and each candidate are both resolved, so a link to the module still counts as
  // loading it.
  const std::string wanted = real_path(module_path);
  for (const std::string& dir : p11kit_config_dirs()) {
    DirStream stream(opendir(dir.c_str()));
    // A missing or unreadable directory is skipped.
    if (!stream) continue;
    while (const dirent* entry = readdir(stream.get())) {
      const std::string name = entry->d_name;
      const std::string suffix = ".module";
      // Only names ending in ".module" with something before the suffix count; a file named just
      // ".module" fails the size test.
      if (name.size() <= suffix.size() ||
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      const std::string file = dir + "/" + name;
      std::string module = module_of(file);
      if (module.empty()) continue;
      // A bare name lies in p11-kit's own module directory.
      if (module[0] != '/') module = std::string(OMBRELIN_P11KIT_MODULE_DIR) + "/" + module;
      // The first match is returned, in the order of p11kit_config_dirs and then readdir's order
      // within a directory.
      if (real_path(module) == wanted) return file;
    }
  }
  return "";
}

// Example: application "app", profile "default", path "/p" gives `app profile "default" (/p)`;
// with no profile, `app (/p)`.
std::string database_text(const NssDatabase& db) {
  std::string text = db.application;
  if (!db.profile.empty()) text += " profile \"" + db.profile + "\"";
  return text + " (" + db.path + ")";
}

void check_database(Report& report, const NssDatabase& db, const std::string& module_path) {
  const std::string where = database_text(db);
  Check* check = nullptr;
  // A database with a known problem is reported as a warning without being queried; otherwise
  // query_registration's state picks the line.
  if (!db.problem.empty()) {
    check = &report.add("registration", CheckState::kWarn, where + ": " + db.problem,
                        "solve that, then " + kRegister);
  } else {
    const RegistrationState state = query_registration(db, module_path);
    // The detail, when present, is appended in parentheses to whichever line is added below.
    const std::string detail = state.detail.empty() ? "" : " (" + state.detail + ")";
    switch (state.state) {
      case Registration::kRegistered:
        check = &report.add("registration", CheckState::kOk,
                            where + ": the module is registered" + detail);
        break;
      case Registration::kNotRegistered:
        check = &report.add("registration", CheckState::kWarn,
                            where + ": the module is not registered" + detail, kRegister);
        break;
      case Registration::kUnknown:
        check = &report.add("registration", CheckState::kWarn, where + ": cannot tell" + detail,
                            "close the application and run `ombrelin status` again");
        break;
    }
  }
  // The profile field is set even when empty, so database lines carry the same three fields.
  check->field("application", db.application).field("profile", db.profile).field("path", db.path);
}

}  // namespace

void check_registration(Report& report, const std::string& module_path) {
  struct stat info;
  // The module line only warns: with an empty or missing path the database and p11-kit checks
  // still run with that path.
  if (module_path.empty()) {
    report.add("module", CheckState::kWarn, "the installed module's path cannot be worked out",
               "give the module's path with --module PATH");
  } else if (stat(module_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    report
        .add("module", CheckState::kWarn, "no module at " + module_path,
             "install the package, or give another build's path with --module PATH")
        .field("path", module_path);
  } else {
    report.add("module", CheckState::kOk, "module " + module_path).field("path", module_path);
  }

  // Without HOME no NSS database is searched and no database line is added.
  if (const char* home = std::getenv("HOME")) {
    for (const NssDatabase& db : find_nss_databases(home)) check_database(report, db, module_path);
  }

  // An empty module_path never matches, since each resolved candidate is non-empty, so that case
  // ends in the warning below.
  const std::string file = p11kit_module_file(module_path);
  if (file.empty()) {
    report.add("registration", CheckState::kWarn,
               "p11-kit: no module file names " + module_path +
                   ", so GnuTLS and other p11-kit applications do not see the token",
               "install the package, which adds ombrelin.module to p11-kit's module files");
  } else {
    report.add("registration", CheckState::kOk, "p11-kit: " + file + " loads the module")
        .field("file", file);
  }
}
