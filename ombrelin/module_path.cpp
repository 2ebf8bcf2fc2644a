/*
 * Strips the last two components from this program's path and appends the module's relative path:
 * /usr/bin/ombrelin gives /usr/ followed by OMBRELIN_MODULE_RELPATH.
 */
#include "module_path.h"

#include "remote/executable.h"

std::string installed_module_path() {
  const std::string self = executable_path();
  const auto bin = self.rfind('/');
  if (bin == std::string::npos || bin == 0) return "";
  const auto prefix = self.rfind('/', bin - 1);
  if (prefix == std::string::npos) return "";
  return self.substr(0, prefix + 1) + OMBRELIN_MODULE_RELPATH;
}
