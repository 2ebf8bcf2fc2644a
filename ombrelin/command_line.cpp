/*
 * Holds the subcommand table and the option parsing the subcommands share. The table is built on
 * its first use and is read both to print the general help and to dispatch. Each entry points at a
 * usage text and an entry function defined elsewhere, compat_main and kCompatUsage among them in
 * compat_command.cpp. parse_options walks the arguments left to right and stops at the first
 * error, keeping the flags and values already parsed in its result.
 */
#include "command_line.h"

#include <algorithm>
#include <iostream>

int register_main(const std::vector<std::string>& args);
int unregister_main(const std::vector<std::string>& args);
int status_main(const std::vector<std::string>& args);
int compat_main(const std::vector<std::string>& args);
extern const char* const kRegisterUsage;
extern const char* const kUnregisterUsage;
extern const char* const kStatusUsage;
extern const char* const kCompatUsage;

const std::vector<Subcommand>& subcommands() {
  // A function-local static: built on the first call and kept for the life of the program, so the
  // references handed out stay valid.
  static const std::vector<Subcommand> table = {
      {"register", "add the token to every NSS database of this user", kRegisterUsage,
       register_main},
      {"unregister", "remove what register added", kUnregisterUsage, unregister_main},
      {"status", "tell what the module will see, and what to fix", kStatusUsage, status_main},
      {"compat", "turn the compatible profile on or off, or tell which is on", kCompatUsage,
       compat_main},
  };
  return table;
}

const Subcommand& subcommand(const std::string& name) {
  const auto& table = subcommands();
  return *std::find_if(table.begin(), table.end(),
                       [&](const Subcommand& c) { return name == c.name; });
}

bool ParsedOptions::has(const std::string& flag) const {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

const std::string* ParsedOptions::value(const std::string& name) const {
  // Pairs are kept in the order given and the first match wins, so "--module a --module b" answers
  // "a".
  for (const auto& [key, val] : values)
    if (key == name) return &val;
  return nullptr;
}

ParsedOptions parse_options(const std::vector<std::string>& args,
                            const std::vector<std::string>& flags,
                            const std::vector<std::string>& valued) {
  ParsedOptions out;
  auto known = [](const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  for (std::size_t i = 0; i < args.size() && out.error.empty(); ++i) {
    const std::string& arg = args[i];
    // Help is recognised anywhere, except as the value of a valued option: "--module --help" makes
    // "--help" the module value.
    if (arg == "--help" || arg == "-h") {
      out.help = true;
      continue;
    }
    // Without '=' the name is the whole argument; "--module=/x.so" splits into "--module" and
    // "/x.so".
    const auto eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    if (known(valued, name)) {
      if (eq != std::string::npos) {
        out.values.emplace_back(name, arg.substr(eq + 1));
      } else if (i + 1 < args.size()) {
        out.values.emplace_back(name, args[++i]);
      } else {
        out.error = name + " needs a value";
      }
    } else if (known(flags, arg)) {
      out.flags.push_back(arg);
    } else if (arg.rfind("-", 0) == 0) {
      out.error = "unknown option " + arg;
    } else {
      out.error = "unexpected argument " + arg;
    }
  }
  return out;
}

int usage_error(const Subcommand& command, const std::string& error) {
  std::cerr << "ombrelin " << command.name << ": " << error << "\n\n" << command.usage;
  return kExitUsage;
}
