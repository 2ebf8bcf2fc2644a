// ombrelin register / unregister: the token's module into, or out of,
// every NSS database of the user.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "module_path.h"
#include "nss_databases.h"
#include "nss_module_db.h"
#include "profile_lock.h"

namespace fs = std::filesystem;

extern const char* const kRegisterUsage =
    "usage: ombrelin register [--module PATH] [--dry-run] [--quiet]\n\n"
    "Adds the token's module, named Ombrelin, to every NSS database of the\n"
    "current user: each Firefox and Thunderbird profile and ~/.pki/nssdb\n"
    "(Chromium and other NSS applications), which is created when missing.\n"
    "Running it again changes nothing.\n\n"
    "Options:\n"
    "  --module PATH  register this library instead of the installed module\n"
    "  --dry-run      print what would change, change nothing\n"
    "  --quiet        print only problems\n"
    "  --help         show this text\n";

extern const char* const kUnregisterUsage =
    "usage: ombrelin unregister [--module PATH] [--dry-run] [--quiet]\n\n"
    "Removes from every NSS database of the current user exactly what\n"
    "`ombrelin register` added.\n\n"
    "Options:\n"
    "  --module PATH  unregister this library instead of the installed module\n"
    "  --dry-run      print what would change, change nothing\n"
    "  --quiet        print only problems\n"
    "  --help         show this text\n";


namespace {

// Filled once by main_of and read by every per-database step; module is the --module path made
// absolute and normalized, or the installed module's path.
struct Settings {
  bool registering = true;
  std::string module;
  bool dry_run = false;
  bool quiet = false;
};

// What became of one database. kSkipped is reported but is no failure (a
// profile directory that no longer exists, or a database register never
// wrote); kFailed makes the exit status 1.
struct Outcome {
  // The enumerators also index run's four-slot tally, so their order and number must stay in step
  // with it.
  enum Kind { kChanged, kUnchanged, kSkipped, kFailed } kind;
  std::string text;
};

std::string home_directory() {
  // A set, non-empty HOME wins; otherwise the passwd entry for the real user id is used, and ""
  // comes back when neither names a directory, which run reports and stops on.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  const passwd* pw = getpwuid(getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

bool present(const std::string& path) {
  // Any error, a permission refusal included, counts as not present.
  std::error_code ignored;
  return fs::exists(path, ignored);
}

// Chromium creates ~/.pki/nssdb, and ~/.pki when missing, for its owner
// only.
std::string create_private_directories(const fs::path& dir) {
  // The parent goes first so the second mkdir has somewhere to go; EEXIST is accepted whatever the
  // existing entry's mode or kind.
  for (const fs::path& step : {dir.parent_path(), dir}) {
    if (mkdir(step.c_str(), 0700) != 0 && errno != EEXIST)
      return "cannot create " + step.string() + ": " + std::strerror(errno);
  }
  return "";
}

Outcome in_use_problem(const std::string& holder, const Settings& settings) {
  // An open profile is a failure, not a skip, so the run exits 1 and the user is told to retry
  // after closing it.
  return {Outcome::kFailed, "skipped: " + holder + "; close it and run \"ombrelin " +
                                (settings.registering ? "register" : "unregister") + "\" again"};
}

Outcome register_in(const NssDatabase& db, const Settings& settings) {
  if (db.condition == DatabaseCondition::kMissing)
    return {Outcome::kSkipped, "skipped: " + db.problem + " (left alone)"};
  if (!db.problem.empty()) return {Outcome::kFailed, "skipped: " + db.problem};
  // A path that does not exist is created later rather than read; its list stays empty, matches
  // nothing and leads on to the lock check.
  const bool create = !present(db.path);
  ModuleList list;
  if (!create) list = read_module_list(db.path);
  if (!list.error.empty()) return {Outcome::kFailed, "skipped: " + list.error};

  const ModuleMatch match = match_module(list.entries, kModuleName, settings.module);
  // Checks run from most to least settled: exact entry, then the same library under another name,
  // then the name held by another library, so a database with both of the last two counts as
  // already registered.
  if (match.ours) return {Outcome::kUnchanged, "already registered"};
  // The library under another name (added by hand, say) already gives the
  // applications the token; a second entry would only fail to load.
  if (match.other_name)
    return {Outcome::kUnchanged,
            "already registered, under the name \"" + match.other_name->name + "\""};
  if (match.other_library)
    return {Outcome::kFailed, std::string("skipped: the name ") + kModuleName +
                                  " is given to another library, " + match.other_library->library +
                                  "; run \"ombrelin unregister --module " +
                                  match.other_library->library + "\" first"};
  // The lock is looked at only once a change is due, so a profile open in a running application
  // can still report already registered.
  if (const std::string holder = profile_in_use(db.path); !holder.empty())
    return in_use_problem(holder, settings);
  if (settings.dry_run)
    return {Outcome::kChanged, create ? "would create the database and register" : "would register"};

  // Directories are made only on a real run, after every check, so a dry run or a refused database
  // leaves the file system untouched.
  if (create) {
    if (const std::string error = create_private_directories(db.path); !error.empty())
      return {Outcome::kFailed, "not registered: " + error};
  }
  if (const std::string error = add_module(db.path, kModuleName, settings.module); !error.empty())
    return {Outcome::kFailed, "not registered: " + error};
  return {Outcome::kChanged, create ? "registered (database created)" : "registered"};
}

Outcome unregister_from(const NssDatabase& db, const Settings& settings) {
  // register never writes a missing or legacy database: nothing of its
  // own can be there.
  if (db.condition == DatabaseCondition::kMissing || db.condition == DatabaseCondition::kLegacy)
    return {Outcome::kSkipped, "skipped: " + db.problem + " (left alone)"};
  if (!db.problem.empty()) return {Outcome::kFailed, "skipped: " + db.problem};
  // A database path that is not there holds nothing to remove and is not created.
  if (!present(db.path)) return {Outcome::kUnchanged, "not registered"};
  const ModuleList list = read_module_list(db.path);
  if (!list.error.empty()) return {Outcome::kFailed, "skipped: " + list.error};

  const ModuleMatch match = match_module(list.entries, kModuleName, settings.module);
  // Only the exact name and library pair is removed; the same library under another name is
  // reported and left in place.
  if (!match.ours) {
    if (match.other_name)
      return {Outcome::kUnchanged, "not registered by ombrelin (the library is there under the "
                                   "name \"" + match.other_name->name + "\"; left alone)"};
    return {Outcome::kUnchanged, "not registered"};
  }
  if (const std::string holder = profile_in_use(db.path); !holder.empty())
    return in_use_problem(holder, settings);
  if (settings.dry_run) return {Outcome::kChanged, "would remove"};
  // remove_module gets the very entry just read, so it can tell that entry from neighbours whose
  // names or libraries share a prefix.
  if (const std::string error = remove_module(db.path, *match.ours); !error.empty())
    return {Outcome::kFailed, "not removed: " + error};
  return {Outcome::kChanged, "removed"};
}

std::string label(const NssDatabase& db) {
  // An application "X" with profile "p" at /d reads X profile "p": /d; with no profile, X: /d.
  std::string out = db.application;
  if (!db.profile.empty()) out += " profile \"" + db.profile + "\"";
  return out + ": " + db.path;
}

// "2 registered, 1 already registered": the counts that are not zero.
std::string counts(const std::vector<std::pair<int, std::string>>& parts) {
  // With every count zero the summary reads "no database".
  std::string out;
  for (const auto& [count, what] : parts) {
    if (count == 0) continue;
    out += (out.empty() ? "" : ", ") + std::to_string(count) + " " + what;
  }
  return out.empty() ? "no database" : out;
}

int run(const Settings& settings) {
  const std::string home = home_directory();
  if (home.empty()) {
    std::cerr << "ombrelin: cannot tell the home directory; set HOME\n";
    return kExitFailed;
  }
  // Indexed by Outcome::Kind: changed, unchanged, skipped, failed.
  int tally[4] = {0, 0, 0, 0};
  for (const NssDatabase& db : find_nss_databases(home)) {
    const Outcome outcome =
        settings.registering ? register_in(db, settings) : unregister_from(db, settings);
    ++tally[outcome.kind];
    const bool problem = outcome.kind == Outcome::kSkipped || outcome.kind == Outcome::kFailed;
    // Skipped and failed databases go to standard error even under --quiet, which hides only the
    // other lines and the summary.
    if (problem)
      std::cerr << label(db) << ": " << outcome.text << std::endl;
    else if (!settings.quiet)
      std::cout << label(db) << ": " << outcome.text << std::endl;
  }
  if (!settings.quiet) {
    const std::string done = settings.registering ? "registered" : "removed";
    const std::string same = settings.registering ? "already registered" : "not registered";
    const std::string changed = settings.dry_run ? "would be " + done : done;
    const std::string summary =
        counts({{tally[Outcome::kChanged], changed},
                {tally[Outcome::kUnchanged], same},
                {tally[Outcome::kSkipped] + tally[Outcome::kFailed], "skipped"}});
    if (settings.dry_run)
      std::cout << "Dry run, nothing changed: " << summary << ".\n";
    else if (tally[Outcome::kChanged] == 0)
      std::cout << "Nothing changed: " << summary << ".\n";
    else
      std::cout << "Done: " << summary << ".\n";
  }
  // Only failures set the exit status; skipped databases alone still end in success.
  return tally[Outcome::kFailed] > 0 ? kExitFailed : kExitOk;
}

int main_of(const char* name, const char* usage, const std::vector<std::string>& args) {
  const auto options = parse_options(args, {"--dry-run", "--quiet"}, {"--module"});
  // Option errors go to usage_error with the subcommand; --help prints the usage and exits with
  // success before any setting is checked.
  if (!options.error.empty()) return usage_error(subcommand(name), options.error);
  if (options.help) {
    std::cout << usage;
    return kExitOk;
  }
  Settings settings;
  settings.registering = std::string(name) == "register";
  settings.dry_run = options.has("--dry-run");
  settings.quiet = options.has("--quiet");
  const std::string* module = options.value("--module");
  // A relative --module is resolved against the working directory and normalized, so the library
  // path written into each database does not depend on where the command ran.
  settings.module = module ? fs::absolute(*module).lexically_normal().string()
                           : installed_module_path();
  if (settings.module.empty()) {
    std::cerr << "ombrelin " << name << ": cannot tell where the module is installed; "
              << "give --module PATH\n";
    return kExitFailed;
  }
  // NSS would only fail to load it, database after database.
  std::error_code error;
  // Only register needs the file to exist: unregister must still remove entries that name a
  // library since deleted.
  if (settings.registering && !fs::is_regular_file(settings.module, error)) {
    std::cerr << "ombrelin register: no module at " << settings.module
              << "; reinstall the package or give --module PATH\n";
    return kExitFailed;
  }
  return run(settings);
}

}  // namespace

// Both entry points share main_of; the name passed selects the mode and the usage text printed for
// --help.
int register_main(const std::vector<std::string>& args) {
  return main_of("register", kRegisterUsage, args);
}

int unregister_main(const std::vector<std::string>& args) {
  return main_of("unregister", kUnregisterUsage, args);
}
