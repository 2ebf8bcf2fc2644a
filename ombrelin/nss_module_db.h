// The module list of one NSS database (pkcs11.txt in an sql: database
// directory), read and changed through NSS's own library.
#pragma once

#include <string>
#include <vector>

struct ModuleEntry {
  std::string name;     // the module's name, as NSS shows it
  std::string library;  // the library file, as the database names it
  std::string spec;     // the whole entry, as NSS reads it back
  bool internal = false;  // NSS's own software module
};

struct ModuleList {
  std::vector<ModuleEntry> entries;
  std::string error;  // non-empty: the list could not be read
};

// The database's modules, read without loading any of them and without
// creating or changing a file. A directory without pkcs11.txt lists only
// NSS's internal module.
ModuleList read_module_list(const std::string& dir);

// How a module library appears among the entries.
struct ModuleMatch {
  const ModuleEntry* ours = nullptr;          // under `name`, this library
  const ModuleEntry* other_name = nullptr;    // this library under another name
  const ModuleEntry* other_library = nullptr; // `name` given to another library
};
ModuleMatch match_module(const std::vector<ModuleEntry>& entries, const std::string& name,
                         const std::string& library);

// Adds library under name, creating the database (empty password, as
// Chromium and Firefox create theirs) when the directory holds none. NSS
// loads the library to add it. Answers "" or why it failed; on failure the
// module list is as it was.
std::string add_module(const std::string& dir, const std::string& name,
                       const std::string& library);

// Removes exactly this entry (as read_module_list gave it). Answers "" or
// why it failed; on failure the module list is as it was.
std::string remove_module(const std::string& dir, const ModuleEntry& entry);
