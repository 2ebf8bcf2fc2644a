// What every subcommand shares: its table entry, option parsing with
// --help, and the usage text.
#pragma once

#include <string>
#include <vector>

struct Subcommand {
  const char* name;
  const char* summary;  // one line, for `ombrelin --help`
  const char* usage;    // the whole --help text of the subcommand
  int (*run)(const std::vector<std::string>& args);  // args after the name
};

// The subcommands, in the order `ombrelin --help` lists them.
const std::vector<Subcommand>& subcommands();

// Exit statuses shared by every subcommand.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// A subcommand's flags: each name in `flags` ("--quiet") may be given;
// each name in `valued` ("--module") takes the next argument (or
// "--module=PATH"). Unknown options and stray arguments are usage errors.
struct ParsedOptions {
  std::vector<std::string> flags;
  std::vector<std::pair<std::string, std::string>> values;
  bool help = false;
  std::string error;  // non-empty: what was wrong, for the usage message

  bool has(const std::string& flag) const;
  const std::string* value(const std::string& name) const;
};

ParsedOptions parse_options(const std::vector<std::string>& args,
                            const std::vector<std::string>& flags,
                            const std::vector<std::string>& valued);

// Prints "ombrelin NAME: ERROR" and the usage to stderr; answers kExitUsage.
int usage_error(const Subcommand& command, const std::string& error);

// The table entry of a subcommand by name (it must exist).
const Subcommand& subcommand(const std::string& name);
