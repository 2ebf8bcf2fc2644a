/*
 * Splits a profiles.ini into sections of trimmed key-value pairs, then keeps each [ProfileN]
 * section with a non-empty Path as a name and a directory. read_sections knows nothing of
 * profiles; read_profiles_ini picks the sections, resolves relative paths against the ini's own
 * directory and normalizes the result.
 */
#include "profiles_ini.h"

#include <filesystem>
#include <fstream>
#include <map>

#include "text_lines.h"

namespace fs = std::filesystem;

namespace {

struct Section {
  std::string name;
  std::map<std::string, std::string> keys;
};

std::vector<Section> read_sections(std::istream& in) {
  std::vector<Section> sections;
  for (std::string raw; std::getline(in, raw);) {
    const std::string line = trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      // Duplicate section names each get their own entry.
      sections.push_back({line.substr(1, line.size() - 2), {}});
      continue;
    }
    const auto eq = line.find('=');
    // Keys before any section belong to none and mean nothing to Firefox.
    if (eq == std::string::npos || sections.empty()) continue;
    // A key repeated within a section keeps its last value.
    sections.back().keys[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
  }
  return sections;
}

bool is_profile_section(const std::string& name) {
  // A prefix test followed by digits only: "Profile0" and "Profile12" pass, "Profile" and
  // "Profile1a" do not.
  return name.rfind("Profile", 0) == 0 && name.size() > 7 &&
         name.find_first_not_of("0123456789", 7) == std::string::npos;
}

}  // namespace

std::vector<ListedProfile> read_profiles_ini(const std::string& ini_path) {
  std::ifstream in(ini_path);
  if (!in) return {};
  const fs::path base = fs::path(ini_path).parent_path();
  std::vector<ListedProfile> out;
  for (const Section& section : read_sections(in)) {
    if (!is_profile_section(section.name)) continue;
    const auto path = section.keys.find("Path");
    if (path == section.keys.end() || path->second.empty()) continue;
    const auto name = section.keys.find("Name");
    const auto relative = section.keys.find("IsRelative");
    // Firefox always writes IsRelative; a hand-written file that leaves it
    // out means what its path looks like.
    const bool is_relative = relative != section.keys.end() ? relative->second == "1"
                                                            : path->second.front() != '/';
    const fs::path dir = is_relative ? base / path->second : fs::path(path->second);
    fs::path normal = dir.lexically_normal();
    // lexically_normal keeps a trailing slash, leaving "a/b/" with an empty filename; taking its
    // parent gives "a/b", while a bare root stays as it is.
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
      normal = normal.parent_path();  // "Path=dir/" names dir
    out.push_back({name != section.keys.end() ? name->second : "", normal.string()});
  }
  return out;
}
