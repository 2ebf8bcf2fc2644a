// The user's profile file, "perfil" in the configuration directory: which
// profile the module would settle on if an application initialized it now
// (asked of the module's own reading), and turning the compatible profile
// on and off. `ombrelin compat` and `ombrelin status` both tell it with the
// words below, so that the two never disagree.
#pragma once

#include <string>

#include "core/profile.h"

struct ProfileFile {
  enum class Kind {
    kNoHome,      // HOME is not set: the module finds no file
    kAbsent,      // no file: the default
    kCompat,      // the file turns the compatible profile on
    kOther,       // the file holds something else: strict
    kUnreadable,  // the file is there but cannot be read: strict
  };
  Kind kind = Kind::kNoHome;
  Profile profile = Profile::kStrict;  // what C_Initialize would settle
  std::string path;                    // "" when HOME is not set
  std::string first_line;              // what a kOther file holds, for quoting
};

ProfileFile inspect_profile_file();

// "compatible profile (...)" or "strict profile, ...": which profile is on
// and why, as one line.
std::string describe(const ProfileFile& file);

// Who needs the compatible profile and the command that turns it on, as
// one line, for when it is off.
extern const char* const kCompatNeededBy;

// A process keeps the profile it initialized the module with.
extern const char* const kRestartNote;

// Writes the line that turns the compatible profile on as the whole file,
// creating the configuration directory (for the user only) when missing.
// Answers "" or what went wrong.
std::string write_compat_profile(const std::string& path);

// Removes the file; `removed` tells whether there was one. A file that
// does not exist is no error. Answers "" or what went wrong.
std::string remove_profile_file(const std::string& path, bool& removed);
