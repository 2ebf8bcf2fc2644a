// ombrelin status.
#include <iostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "core/log.h"
#include "module_path.h"
#include "report.h"
#include "status_checks.h"

// extern gives the text external linkage despite const, so it can be reached outside this file.
extern const char* const kStatusUsage =
    "usage: ombrelin status [--json] [--online] [--module PATH]\n\n"
    "Tells what the module will see: the configuration directory, every\n"
    "certificate file, the environment and machine identifier, the answer\n"
    "profile (and, when it is the strict one, who needs the compatible one),\n"
    "the diagnostic log, and where the module is registered. One line per\n"
    "check, marked OK, WARN or FAIL, with the fix for every problem. Nothing\n"
    "is written or created.\n"
    "Exit status 0 when at least one certificate can sign (a DER file\n"
    "holding a 2048-bit RSA certificate within its validity dates), 1\n"
    "otherwise.\n\n"
    "Options:\n"
    "  --json         print the same report as one JSON object\n"
    "  --online       also connect to the signing service (no request is sent)\n"
    "  --module PATH  tell where this library is registered instead of the\n"
    "                 installed module\n"
    "  --help         show this text\n";

int status_main(const std::vector<std::string>& args) {
  // --json and --online are flags, and --module takes a value.
  const auto options = parse_options(args, {"--json", "--online"}, {"--module"});
  if (!options.error.empty()) return usage_error(subcommand("status"), options.error);
  if (options.help) {
    std::cout << kStatusUsage;
    return kExitOk;
  }
  // Null when --module was not given.
  const std::string* module = options.value("--module");

  // The module's own code runs below and logs what it finds wrong; the
  // report says it instead, and the user's log stays as it was.
  LogCapture capture;
  Report report;
  // The call order is the order of the report's lines. check_certificates must run before
  // exit_status, because it alone sets can_sign.
  check_configuration_dir(report);
  check_certificates(report);
  check_environment(report);
  // The connection is attempted only when asked for, and right after the environment it depends
  // on.
  if (options.has("--online")) check_online(report);
  check_profile(report);
  check_log(report);
  check_registration(report, module != nullptr ? *module : installed_module_path());

  if (options.has("--json"))
    write_json(report, std::cout);
  else
    write_text(report, std::cout);
  // The same status is returned whichever format is written.
  return exit_status(report);
}
