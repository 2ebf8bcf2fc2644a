// Running the built `ombrelin` command as a user runs it, with HOME set to
// a home of the test's own.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct Output {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the built command with these arguments and HOME set to home, or
// unset when home is nothing; everything else of the environment is passed
// on. as_nobody: when the test runs as the machine's root, the command
// runs as the user nobody, whom file permissions bind.
Output run_command(const std::vector<std::string>& args, const std::optional<std::string>& home,
                   bool as_nobody = false);

// Whether as_nobody drops privileges (the test runs as the machine's root).
bool runs_as_root();
