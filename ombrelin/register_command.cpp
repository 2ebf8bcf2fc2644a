// ombrelin register / unregister.
#include <iostream>
#include <string>
#include <vector>

#include "command_line.h"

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

int register_main(const std::vector<std::string>& args) {
  const auto options = parse_options(args, {"--dry-run", "--quiet"}, {"--module"});
  if (!options.error.empty()) return usage_error(subcommand("register"), options.error);
  if (options.help) {
    std::cout << kRegisterUsage;
    return kExitOk;
  }
  std::cerr << "ombrelin register: not built yet\n";
  return kExitFailed;
}

int unregister_main(const std::vector<std::string>& args) {
  const auto options = parse_options(args, {"--dry-run", "--quiet"}, {"--module"});
  if (!options.error.empty()) return usage_error(subcommand("unregister"), options.error);
  if (options.help) {
    std::cout << kUnregisterUsage;
    return kExitOk;
  }
  std::cerr << "ombrelin unregister: not built yet\n";
  return kExitFailed;
}
