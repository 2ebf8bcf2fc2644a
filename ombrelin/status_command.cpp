// ombrelin status.
#include <iostream>
#include <string>
#include <vector>

#include "command_line.h"

extern const char* const kStatusUsage =
    "usage: ombrelin status [--json] [--online]\n\n"
    "Tells what the module will see: the configuration directory, every\n"
    "certificate file, the environment and machine identifier, the\n"
    "diagnostic log, and where the module is registered. One line per check,\n"
    "marked OK, WARN or FAIL, with the fix for every problem.\n"
    "Exit status 0 when at least one certificate can sign, 1 otherwise.\n\n"
    "Options:\n"
    "  --json     print the same report as one JSON object\n"
    "  --online   also connect to the signing service (no request is sent)\n"
    "  --help     show this text\n";

int status_main(const std::vector<std::string>& args) {
  const auto options = parse_options(args, {"--json", "--online"}, {});
  if (!options.error.empty()) return usage_error(subcommand("status"), options.error);
  if (options.help) {
    std::cout << kStatusUsage;
    return kExitOk;
  }
  std::cerr << "ombrelin status: not built yet\n";
  return kExitFailed;
}
