// The answer profile the module would settle on if an application
// initialized it now. Either profile is fine, so the line is OK either way;
// with the strict one a line below names who needs the other.
#include "profile_file.h"
#include "status_checks.h"

void check_profile(Report& report) {
  const ProfileFile file = inspect_profile_file();
  const bool compat = file.profile == Profile::kCompat;
  Check& check = report.add("profile", CheckState::kOk, describe(file));
  check.field("profile", compat ? "compat" : "strict");
  if (!file.path.empty()) check.field("file", file.path);
  if (compat) {
    check.lines.push_back(kRestartNote);
  } else {
    check.field("turn_on", "ombrelin compat on");
    check.lines.push_back(kCompatNeededBy);
  }
}
