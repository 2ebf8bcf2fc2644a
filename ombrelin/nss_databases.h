// The NSS databases of the current user that load PKCS #11 modules: every
// Firefox and Thunderbird profile listed in a profiles.ini, and the shared
// database ~/.pki/nssdb. `register`, `unregister` and `status` all find them
// here, so that they always speak of the same databases.
#pragma once

#include <string>
#include <vector>

// The name NSS shows the token's module under.
constexpr const char* kModuleName = "Ombrelin";

// Whether a database can be read and written, and if not, why.
enum class DatabaseCondition {
  kUsable,     // exists, or (the shared database only) will be created
  kMissing,    // a listed profile directory that does not exist
  kLegacy,     // only the old cert8.db/secmod.db format, which NSS no longer writes
  kUnusable,   // not a directory, or not readable and writable
};

struct NssDatabase {
  std::string application;  // "Firefox", "Thunderbird", "shared (Chromium and other NSS applications)"
  std::string profile;      // the profile's Name= in profiles.ini; empty for the shared database
  std::string path;         // the database directory
  std::string problem;      // why it cannot be used, e.g. "directory does not exist"; empty when usable
  DatabaseCondition condition = DatabaseCondition::kUsable;  // problem, as a value
};

// Every database of the user whose home is `home`, in a fixed order
// (Firefox locations, Thunderbird locations, then the shared database).
// The shared database is listed even when it does not exist yet.
std::vector<NssDatabase> find_nss_databases(const std::string& home);

enum class Registration { kRegistered, kNotRegistered, kUnknown };

struct RegistrationState {
  Registration state = Registration::kUnknown;
  std::string detail;  // why it is unknown (locked, legacy format, unreadable...)
};

// Whether the module at module_path is in the database under kModuleName.
// Reads only: the database is never created or changed, and no module is
// loaded. The library registered under another name counts as registered
// (detail says under which); kModuleName given to another library does
// not (detail says which).
RegistrationState query_registration(const NssDatabase& db, const std::string& module_path);
