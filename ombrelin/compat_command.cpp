// ombrelin compat: the compatible profile on or off for the user who runs
// it, through the file the module reads at C_Initialize.
#include <iostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "profile_file.h"
#include "report.h"

// extern gives this namespace-scope const external linkage, which the subcommand table in
// command_line.cpp needs in order to refer to it.
extern const char* const kCompatUsage =
    "usage: ombrelin compat [on | off]\n\n"
    "Chooses how the token answers the current user's applications. The\n"
    "strict profile, the default, answers every call as the token always\n"
    "has. The compatible profile answers as a complete PKCS #11 RSA signing\n"
    "token: text fields padded with blanks, the key attributes and a\n"
    "public-key object per certificate, search by value, the SHA-2 digests\n"
    "and hash-and-sign mechanisms, and the length needed when a buffer is\n"
    "too small. OpenSSL through libp11's engine (openssl, curl, pkcs11:\n"
    "URIs), GnuTLS (gnutls-cli, p11tool, certtool), PKCS #11 URIs with the\n"
    "token's label and Java's RSASSA-PSS need it.\n\n"
    "  on     write \"compat\" into ~/.config/ombrelin/perfil, creating the\n"
    "         directory for the user only when it is missing\n"
    "  off    remove that file: the strict profile\n"
    "  (none) tell which profile is on\n\n"
    "The module reads the file when an application initializes it: an\n"
    "application that has already done so keeps the profile it started\n"
    "with until it is restarted.\n"
    "Exit status 1 when the file cannot be written or removed, 0 otherwise.\n\n"
    "Options:\n"
    "  --help  show this text\n";

namespace {

int fail(const std::string& error) {
  std::cerr << "ombrelin compat: " << printable(error) << "\n";
  return kExitFailed;
}

int turn_on(const ProfileFile& file) {
  // A non-empty string is the failure; the file is then not read back.
  if (std::string error = write_compat_profile(file.path); !error.empty()) return fail(error);
  // Read back the way the module will read it, so that what is printed is
  // what the next application gets.
  const ProfileFile now = inspect_profile_file();
  // Succeeds only when reading the file back gives the compatible profile, since that reading is
  // what the next application gets.
  if (now.profile != Profile::kCompat)
    return fail(file.path + " was written, yet the module reads: " + describe(now));
  std::cout << printable(describe(now)) << "\n" << kRestartNote << "\n";
  return kExitOk;
}

int turn_off(const ProfileFile& file) {
  // removed tells whether a file was there, so a second "off" still succeeds and prints "there was
  // no".
  bool removed = false;
  if (std::string error = remove_profile_file(file.path, removed); !error.empty())
    return fail(error);
  std::cout << "strict profile: " << (removed ? "removed " : "there was no ")
            << printable(file.path) << "\n"
            << kRestartNote << "\n";
  return kExitOk;
}

int tell(const ProfileFile& file) {
  std::cout << printable(describe(file)) << "\n"
            << (file.profile == Profile::kCompat ? kRestartNote : kCompatNeededBy) << "\n";
  return kExitOk;
}

}  // namespace

int compat_main(const std::vector<std::string>& args) {
  std::vector<std::string> options_only;
  std::vector<std::string> actions;
  // Anything not starting with '-' is an action, so "on" and "off" never reach parse_options,
  // which would reject them as unexpected arguments.
  for (const std::string& arg : args)
    (arg.rfind("-", 0) == 0 ? options_only : actions).push_back(arg);
  // With both lists empty, only --help and -h pass; any other option is a usage error.
  const auto options = parse_options(options_only, {}, {});
  const Subcommand& command = subcommand("compat");
  if (!options.error.empty()) return usage_error(command, options.error);
  if (options.help) {
    std::cout << kCompatUsage;
    return kExitOk;
  }
  // "compat on off" is reported as "unexpected argument off".
  if (actions.size() > 1) return usage_error(command, "unexpected argument " + actions[1]);
  const std::string action = actions.empty() ? "" : actions[0];
  if (action != "" && action != "on" && action != "off")
    return usage_error(command, "unknown argument " + action + ": say on or off");

  const ProfileFile file = inspect_profile_file();
  if (action.empty()) return tell(file);
  // Telling works without a path, but writing or removing needs one.
  if (file.path.empty()) return fail("HOME is not set, so the module reads no profile file");
  return action == "on" ? turn_on(file) : turn_off(file);
}
