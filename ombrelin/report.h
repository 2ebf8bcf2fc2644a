// The report of `ombrelin status`: one list of checks, each with its state,
// what was found and, for every problem, the fix. The same list is written
// as text for people or as one JSON object for programs.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

enum class CheckState { kOk, kWarn, kFail };

struct Check {
  std::string topic;  // what the check is about: "certificate", "log", ...
  CheckState state = CheckState::kOk;
  std::string found;  // what was found, as one line
  std::string fix;    // the fix in one sentence; empty when there is nothing to fix
  // The facts behind `found`, by name, for programs reading the JSON.
  std::vector<std::pair<std::string, std::string>> fields;
  // Text quoted below the line (the log's last lines).
  std::vector<std::string> lines;

  Check& field(std::string name, std::string value);
};

struct Report {
  std::vector<Check> checks;
  // Whether at least one certificate can be used for a signature: the
  // exit status says so.
  bool can_sign = false;

  Check& add(std::string topic, CheckState state, std::string found, std::string fix = "");
};

int exit_status(const Report& report);

void write_text(const Report& report, std::ostream& out);
void write_json(const Report& report, std::ostream& out);

// text with every control character and every byte that is not part of
// valid UTF-8 replaced by '?': file names, certificate names and log lines
// come from outside, and must neither break the one-line-per-check layout
// nor the terminal or the JSON.
std::string printable(const std::string& text);
