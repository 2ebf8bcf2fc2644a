// ombrelin: sets the token up for the applications of the user who runs
// it, and tells what the module will see.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "command_line.h"

namespace {

void print_help(std::ostream& out) {
  out << "usage: ombrelin COMMAND [OPTIONS]\n"
         "       ombrelin COMMAND --help\n\n"
         "Sets up the Ombrelin token for the current user's applications.\n\n"
         "Commands:\n";
  for (const auto& command : subcommands()) {
    std::string name = command.name;
    // Pads each name with blanks to 12 characters so the summaries start in one column: "status"
    // gets six blanks.
    name.resize(12, ' ');
    out << "  " << name << command.summary << "\n";
  }
  out << "\nOptions:\n"
         "  --help      show this text\n"
         "  --version   show the version\n";
}

int run(const std::vector<std::string>& args) {
  // No command at all is a usage error: the help goes to stderr and the exit status is 2.
  if (args.empty()) {
    print_help(std::cerr);
    return kExitUsage;
  }
  const std::string& first = args[0];
  if (first == "--help" || first == "-h" || first == "help") {
    // "help compat" runs as "compat --help", so the subcommand prints its own usage; an unknown
    // name after help falls through to the unknown-command message.
    if (first == "help" && args.size() > 1) return run({args[1], "--help"});
    print_help(std::cout);
    return kExitOk;
  }
  if (first == "--version") {
    std::cout << "ombrelin " << OMBRELIN_VERSION << "\n";
    return kExitOk;
  }
  for (const auto& command : subcommands()) {
    if (first == command.name)
      return command.run(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  std::cerr << "ombrelin: unknown command " << first << "\n\n";
  print_help(std::cerr);
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "ombrelin: " << e.what() << "\n";
    return kExitFailed;
  }
}
