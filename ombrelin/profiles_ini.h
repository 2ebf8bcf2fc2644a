// The profiles a Firefox or Thunderbird profiles.ini lists.
#pragma once

#include <string>
#include <vector>

struct ListedProfile {
  std::string name;  // Name=, empty when the section has none
  std::string path;  // the profile directory, absolute
};

// Every [ProfileN] section of the profiles.ini at ini_path that has a
// Path=, in the file's order. IsRelative=1 paths are taken from the ini's
// directory. The [InstallXXXX] sections only point at profiles that
// [ProfileN] sections already list, so they add nothing. An unreadable or
// missing file lists nothing.
std::vector<ListedProfile> read_profiles_ini(const std::string& ini_path);
