#include "nss_module_db.h"

#include <fcntl.h>
#include <nss.h>
#include <nssutil.h>
#include <pk11pub.h>
#include <prerror.h>
#include <secerr.h>
#include <secmod.h>
#include <sys/stat.h>
#include <unistd.h>
// Unlike NSS's other headers, utilpars.h declares its functions without
// C linkage for C++, and needs seccomon.h first.
extern "C" {
#include <utilpars.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "child_process.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kModuleFile = "/pkcs11.txt";
// Loading a module is quick; a module that takes longer than this to
// initialize is stuck, and its database is reported instead.
constexpr int kNssSeconds = 60;

struct PortFree {
  void operator()(char* p) const { PORT_Free(p); }
};
using PortString = std::unique_ptr<char, PortFree>;
using Slot = std::unique_ptr<PK11SlotInfo, decltype(&PK11_FreeSlot)>;

std::string text(const PortString& s) { return s ? s.get() : ""; }

std::string nss_error() {
  NSS_InitializePRErrorTable();
  const PRErrorCode code = PORT_GetError();
  const char* name = PR_ErrorToName(code);
  const char* message = PR_ErrorToString(code, PR_LANGUAGE_I_DEFAULT);
  std::string out = message && *message ? message : "unknown error";
  if (name) out += std::string(" (") + name + ")";
  return out;
}

// The internal module's parameters, which tell NSS's module-list
// functions which database to read or write.
std::string db_parameters(const std::string& dir, bool read_only) {
  const PortString escaped(NSSUTIL_Escape(("sql:" + dir).c_str(), '\''));
  return "configdir='" + text(escaped) +
         "' certPrefix='' keyPrefix='' secmod='secmod.db' flags=" + (read_only ? "readOnly" : "");
}

ModuleEntry parse_entry(const char* spec) {
  ModuleEntry entry;
  entry.spec = spec;
  char *lib = nullptr, *name = nullptr, *params = nullptr, *nss = nullptr;
  if (NSSUTIL_ArgParseModuleSpec(spec, &lib, &name, &params, &nss) != SECSuccess) return entry;
  const PortString owned_lib(lib), owned_name(name), owned_params(params), owned_nss(nss);
  entry.library = text(owned_lib);
  entry.name = text(owned_name);
  entry.internal = nss && NSSUTIL_ArgHasFlag("flags", "internal", nss);
  return entry;
}

bool same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code error;
  return !a.empty() && !b.empty() && fs::equivalent(a, b, error) && !error;
}

// The module file's bytes, to put back when NSS changed more than asked.
struct Snapshot {
  bool existed = false;
  std::string bytes;
  mode_t mode = 0600;
};

Snapshot take_snapshot(const std::string& file) {
  Snapshot snap;
  struct stat st = {};
  std::ifstream in(file, std::ios::binary);
  if (!in || stat(file.c_str(), &st) != 0) return snap;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  snap.existed = true;
  snap.bytes = bytes.str();
  snap.mode = st.st_mode & 07777;
  return snap;
}

// Writes the snapshot back whole, through a new file renamed over the
// old, so that the list is never seen half written.
bool restore(const std::string& file, const Snapshot& snap) {
  if (!snap.existed) return false;
  const std::string temp = file + ".ombrelin-restore";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, snap.mode);
  if (fd < 0) return false;
  bool ok = write(fd, snap.bytes.data(), snap.bytes.size()) ==
            static_cast<ssize_t>(snap.bytes.size());
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), file.c_str()) == 0) return true;
  unlink(temp.c_str());
  return false;
}

// The modules other than NSS's internal one, less the first that `skip`
// picks (skipped tells whether one did), in a fixed order: what must stay
// the same across a change.
template <typename Pred>
std::vector<ModuleEntry> others(const ModuleList& list, Pred skip, bool* skipped = nullptr) {
  std::vector<ModuleEntry> out;
  bool done = false;
  for (const ModuleEntry& entry : list.entries) {
    if (entry.internal) continue;
    if (!done && skip(entry)) {
      done = true;
      continue;
    }
    out.push_back(entry);
  }
  std::sort(out.begin(), out.end(),
            [](const ModuleEntry& a, const ModuleEntry& b) { return a.spec < b.spec; });
  if (skipped) *skipped = done;
  return out;
}

constexpr auto kNone = [](const ModuleEntry&) { return false; };

// The entries of `kept` missing from `now`, as the user knows them.
std::string missing(const std::vector<ModuleEntry>& kept, const std::vector<ModuleEntry>& now) {
  std::string out;
  for (const ModuleEntry& entry : kept) {
    const bool there = std::any_of(now.begin(), now.end(),
                                   [&](const ModuleEntry& e) { return e.spec == entry.spec; });
    if (!there) out += (out.empty() ? "\"" : ", \"") + entry.name + "\" (" + entry.library + ")";
  }
  return out;
}

// NSS picks the entry it deletes (and, before adding, the entry it
// replaces) by a prefix of its name or of its library, so it may take a
// neighbour instead of, or besides, the entry meant: "Ombrelin" takes
// "OmbrelinOld", a library takes "library.so.bak". So what it did is
// checked against what was asked, and undone when it differs.
struct Change {
  const std::string& dir;
  const Snapshot& before;
  std::vector<ModuleEntry> kept;  // every other module, as it was
  std::vector<ModuleEntry> now;   // every other module, as NSS left them
  bool done = false;              // the asked-for entry went in, or out
  std::string failure;            // what NSS reported
};

std::string check(const Change& change) {
  const auto same = [](const ModuleEntry& a, const ModuleEntry& b) { return a.spec == b.spec; };
  const bool others_kept = std::equal(change.kept.begin(), change.kept.end(), change.now.begin(),
                                      change.now.end(), same);
  if (change.done && others_kept) return change.failure;  // empty unless NSS contradicts itself
  const std::string file = change.dir + kModuleFile;
  const bool touched = change.before.existed && take_snapshot(file).bytes != change.before.bytes;
  const bool restored = touched && restore(file, change.before);
  const std::string lost = missing(change.kept, change.now);
  std::string what = !change.failure.empty() ? change.failure
                     : !lost.empty()         ? "NSS would also have removed " + lost
                                             : "NSS did not change the module list as asked";
  if (!touched) return what;
  return what + (restored ? "; the module list was put back as it was"
                          : "; putting the module list back failed: see " + file);
}

std::string add_in_this_process(const std::string& dir, const std::string& name,
                                const std::string& library) {
  if (NSS_Initialize(("sql:" + dir).c_str(), "", "", "secmod.db", NSS_INIT_NOROOTINIT) !=
      SECSuccess)
    return "NSS cannot open the database: " + nss_error();
  std::string error;
  // A new database gets the empty password its applications would give it
  // at their first start.
  const Slot slot(PK11_GetInternalKeySlot(), PK11_FreeSlot);
  if (slot && PK11_NeedUserInit(slot.get()) && PK11_InitPin(slot.get(), nullptr, "") != SECSuccess)
    error = "NSS cannot initialize the new database: " + nss_error();
  if (error.empty()) {
    const SECStatus added = SECMOD_AddNewModule(name.c_str(), library.c_str(), 0, 0);
    if (added == SECWouldBlock)
      error = "NSS has the library loaded already, under another name";
    else if (added != SECSuccess)
      error = "NSS cannot add the module: " + nss_error();
  }
  NSS_Shutdown();
  return error;
}

}  // namespace

ModuleList read_module_list(const std::string& dir) {
  ModuleList out;
  const std::string file = dir + kModuleFile;
  std::error_code ignored;
  if (fs::exists(file, ignored) && !std::ifstream(file)) {
    out.error = "cannot read " + file + ": " + std::strerror(errno);
    return out;
  }
  std::string params = db_parameters(dir, true);
  char** specs = NSSUTIL_DoModuleDBFunction(SECMOD_MODULE_DB_FUNCTION_FIND, params.data(), nullptr);
  if (!specs) {
    out.error = "NSS cannot read " + file + ": " + nss_error();
    return out;
  }
  for (char** spec = specs; *spec; ++spec) out.entries.push_back(parse_entry(*spec));
  NSSUTIL_DoModuleDBFunction(SECMOD_MODULE_DB_FUNCTION_RELEASE, params.data(), specs);
  return out;
}

ModuleMatch match_module(const std::vector<ModuleEntry>& entries, const std::string& name,
                         const std::string& library) {
  ModuleMatch match;
  for (const ModuleEntry& entry : entries) {
    if (entry.internal) continue;
    const bool same_name = entry.name == name;
    const bool same_library = same_file(entry.library, library);
    if (same_name && same_library && !match.ours) match.ours = &entry;
    if (!same_name && same_library && !match.other_name) match.other_name = &entry;
    if (same_name && !same_library && !match.other_library) match.other_library = &entry;
  }
  return match;
}

std::string add_module(const std::string& dir, const std::string& name,
                       const std::string& library) {
  const ModuleList before = read_module_list(dir);
  if (!before.error.empty()) return before.error;
  const Snapshot snap = take_snapshot(dir + kModuleFile);
  const std::string failure =
      run_in_child([&] { return add_in_this_process(dir, name, library); }, kNssSeconds);

  const ModuleList after = read_module_list(dir);
  if (!after.error.empty()) return after.error;
  const auto added = [&](const ModuleEntry& e) { return e.name == name && e.library == library; };
  Change change{dir, snap, others(before, kNone), {}, false, failure};
  change.now = others(after, added, &change.done);
  return check(change);
}

std::string remove_module(const std::string& dir, const ModuleEntry& entry) {
  const ModuleList before = read_module_list(dir);
  if (!before.error.empty()) return before.error;
  const Snapshot snap = take_snapshot(dir + kModuleFile);
  std::string params = db_parameters(dir, false);
  std::string spec = entry.spec;
  const bool deleted =
      NSSUTIL_DoModuleDBFunction(SECMOD_MODULE_DB_FUNCTION_DEL, params.data(), spec.data()) !=
      nullptr;

  const ModuleList after = read_module_list(dir);
  if (!after.error.empty()) return after.error;
  const auto removed = [&](const ModuleEntry& e) { return e.spec == entry.spec; };
  Change change{dir, snap, {}, others(after, kNone), false,
                deleted ? "" : "NSS cannot remove the module: " + nss_error()};
  bool was_there = false;
  change.kept = others(before, removed, &was_there);
  // Gone from the list: no more copies of it than before, less one.
  change.done = was_there;
  return check(change);
}
