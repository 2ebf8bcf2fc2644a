// The NSS databases of the current user that load PKCS #11 modules: every
// Firefox and Thunderbird profile listed in a profiles.ini, and the shared
// database ~/.pki/nssdb. `register`, `unregister` and `status` all find them
// here, so that they always speak of the same databases.
#pragma once

#include <string>
#include <vector>

// The name NSS shows the token's module under.
constexpr const char* kModuleName = "Ombrelin";

struct NssDatabase {
  std::string application;  // "Firefox", "Thunderbird", "shared (Chromium and other NSS applications)"
  std::string profile;      // the profile's Name= in profiles.ini; empty for the shared database
  std::string path;         // the database directory
  std::string problem;      // why it cannot be used, e.g. "directory does not exist"; empty when usable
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
// Reads only: the database is never created or changed.
RegistrationState query_registration(const NssDatabase& db, const std::string& module_path);
