// ombrelin register and unregister, run as a user runs them, with HOME set
// to a home of the test's own: NSS databases made by certutil and by
// Firefox ESR itself, profiles.ini files as Firefox and Thunderbird write
// them and as they are found in the wild, observed with modutil.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/app_support.h"
#include "nss_databases.h"

namespace fs = std::filesystem;

namespace {

const std::string kModule = OMBRELIN_MODULE;

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

mode_t mode_of(const std::string& path) {
  struct stat st = {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A process id that no process has: a child that has already been reaped.
pid_t dead_pid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

class Register : public ::testing::Test {
 protected:
  void SetUp() override {
    // Where Firefox and the command look for the XDG profiles: the home's.
    setenv("XDG_CONFIG_HOME", (home() + "/.config").c_str(), 1);
  }

  const std::string& home() const { return temp_home_.home(); }
  std::string at(const std::string& relative) const { return home() + "/" + relative; }
  std::vector<std::string> env() const {
    return {"HOME=" + home(), "XDG_CONFIG_HOME=" + home() + "/.config"};
  }

  // Runs the command as a user does. A sanitized build's command gets this
  // process's ASAN_OPTIONS (its leaks are checked), not what the
  // applications get.
  AppResult run_command(const std::vector<std::string>& argv, bool unprivileged = false) const {
    std::vector<std::string> vars = env();
    const char* asan = std::getenv("ASAN_OPTIONS");
    vars.push_back("LD_PRELOAD=");
    vars.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : ""));
    return unprivileged ? run_app_unprivileged(argv, vars) : run_app(argv, vars);
  }
  // ombrelin SUBCOMMAND --module <the built module> EXTRA...
  AppResult ombrelin(const std::string& subcommand, std::vector<std::string> extra = {}) const {
    extra.insert(extra.begin(), {OMBRELIN_COMMAND, subcommand, "--module", kModule});
    return run_command(extra);
  }

  void make_db(const std::string& dir) const {
    fs::create_directories(dir);
    const AppResult made =
        run_app({APP_CERTUTIL, "-N", "-d", "sql:" + dir, "--empty-password"}, env());
    ASSERT_EQ(made.status, 0) << made.output;
  }

  std::string modutil_list(const std::string& dir) const {
    const AppResult listed = run_app({APP_MODUTIL, "-list", "-dbdir", "sql:" + dir}, env());
    EXPECT_EQ(listed.status, 0) << listed.output;
    return listed.output;
  }
  size_t times_listed(const std::string& dir, const std::string& module = kModule) const {
    return occurrences(modutil_list(dir), "library name: " + module + "\n");
  }

  // A profile made by Firefox ESR itself: "NAME" in its own profile
  // directory, or "NAME DIR".
  void firefox_profile(const std::string& spec) const {
    std::vector<std::string> vars = env();
    vars.push_back("LD_PRELOAD=");  // Firefox brings its own allocator
    const AppResult made = run_app({"firefox-esr", "--headless", "-CreateProfile", spec}, vars);
    ASSERT_EQ(made.status, 0) << made.output;
  }

  void write_ini(const std::string& location, const std::string& content) const {
    fs::create_directories(at(location));
    write_file(at(location) + "/profiles.ini", replace_all(content, "$HOME", home()));
  }

 private:
  TempHome temp_home_;
};

// The profiles Firefox made itself (one in its own place, one at a path it
// was given), a Thunderbird profiles.ini with a relative and an absolute
// profile made by certutil, and a shared database that does not exist yet.
TEST_F(Register, PutsTheModuleOnceIntoEveryDatabaseAndUnregisterPutsThemBack) {
  firefox_profile("plain");
  firefox_profile("work " + at("work-profile"));
  make_db(at(".thunderbird/x1y2z3.default"));
  make_db(at("mail/elsewhere"));
  write_ini(".thunderbird",
            "[General]\nStartWithLastProfile=1\nVersion=2\n\n"
            "[Profile0]\nName=default\nIsRelative=1\nPath=x1y2z3.default\nDefault=1\n\n"
            "[Profile1]\nName=elsewhere\nIsRelative=0\nPath=$HOME/mail/elsewhere\n\n"
            "[Install7C1BC21BF1D2AF2F]\nDefault=x1y2z3.default\nLocked=1\n");
  std::string plain;
  for (const auto& entry : fs::directory_iterator(at(".config/mozilla/firefox")))
    if (entry.path().extension() == ".plain") plain = entry.path().string();
  ASSERT_FALSE(plain.empty()) << "Firefox made no profile directory";

  const std::vector<std::string> made_by_certutil = {at(".thunderbird/x1y2z3.default"),
                                                     at("mail/elsewhere")};
  const std::vector<std::string> all = {plain, at("work-profile"), made_by_certutil[0],
                                        made_by_certutil[1], at(".pki/nssdb")};
  std::vector<std::string> lists_before, files_before;
  for (const std::string& dir : made_by_certutil) {
    lists_before.push_back(modutil_list(dir));
    files_before.push_back(read_file(dir + "/pkcs11.txt"));
  }

  const AppResult first = ombrelin("register");
  EXPECT_EQ(first.status, 0) << first.output;
  for (const std::string& dir : all) {
    SCOPED_TRACE(dir);
    const std::string done =
        dir == at(".pki/nssdb") ? "registered (database created)" : "registered";
    EXPECT_NE(first.output.find(": " + dir + ": " + done + "\n"), std::string::npos)
        << first.output;
    EXPECT_EQ(times_listed(dir), 1u);
  }
  // As Chromium makes it: for its owner only.
  EXPECT_EQ(mode_of(at(".pki")), 0700u);
  EXPECT_EQ(mode_of(at(".pki/nssdb")), 0700u);

  std::vector<std::string> files_registered;
  for (const std::string& dir : all) files_registered.push_back(read_file(dir + "/pkcs11.txt"));
  const AppResult second = ombrelin("register");
  EXPECT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(occurrences(second.output, ": already registered\n"), all.size()) << second.output;
  EXPECT_NE(second.output.find("Nothing changed"), std::string::npos) << second.output;
  for (size_t i = 0; i < all.size(); ++i)
    EXPECT_EQ(read_file(all[i] + "/pkcs11.txt"), files_registered[i]) << all[i];

  // What status reads: the same databases, found registered.
  const std::vector<NssDatabase> found = find_nss_databases(home());
  ASSERT_EQ(found.size(), all.size());
  for (const NssDatabase& db : found)
    EXPECT_EQ(query_registration(db, kModule).state, Registration::kRegistered) << db.path;

  const AppResult removed = ombrelin("unregister");
  EXPECT_EQ(removed.status, 0) << removed.output;
  EXPECT_EQ(occurrences(removed.output, ": removed\n"), all.size()) << removed.output;
  for (size_t i = 0; i < made_by_certutil.size(); ++i) {
    EXPECT_EQ(modutil_list(made_by_certutil[i]), lists_before[i]);
    EXPECT_EQ(read_file(made_by_certutil[i] + "/pkcs11.txt"), files_before[i]);
  }
  for (const std::string& dir : all) EXPECT_EQ(times_listed(dir), 0u) << dir;
  for (const NssDatabase& db : find_nss_databases(home()))
    EXPECT_EQ(query_registration(db, kModule).state, Registration::kNotRegistered) << db.path;
}

TEST_F(Register, DryRunChangesNothingAndQuietSpeaksOnlyOfProblems) {
  make_db(at(".mozilla/firefox/ab12.default"));
  write_ini(".mozilla/firefox", "[Profile0]\nName=default\nIsRelative=1\nPath=ab12.default\n");
  const std::string profile = at(".mozilla/firefox/ab12.default");
  const std::string before = read_file(profile + "/pkcs11.txt");

  const AppResult dry = ombrelin("register", {"--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.output;
  EXPECT_NE(dry.output.find(profile + ": would register\n"), std::string::npos) << dry.output;
  EXPECT_NE(dry.output.find(at(".pki/nssdb") + ": would create the database and register\n"),
            std::string::npos)
      << dry.output;
  EXPECT_EQ(read_file(profile + "/pkcs11.txt"), before);
  EXPECT_FALSE(fs::exists(at(".pki")));
  // status's question neither creates the shared database.
  const std::vector<NssDatabase> found = find_nss_databases(home());
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(query_registration(found[1], kModule).state, Registration::kNotRegistered);
  EXPECT_FALSE(fs::exists(at(".pki")));

  for (int run = 0; run < 2; ++run) {
    const AppResult quiet = ombrelin("register", {"--quiet"});
    EXPECT_EQ(quiet.status, 0) << quiet.output;
    EXPECT_EQ(quiet.output, "");
  }
  EXPECT_EQ(times_listed(profile), 1u);

  const AppResult dry_removal = ombrelin("unregister", {"--dry-run"});
  EXPECT_EQ(dry_removal.status, 0) << dry_removal.output;
  EXPECT_EQ(occurrences(dry_removal.output, ": would remove\n"), 2u) << dry_removal.output;
  EXPECT_EQ(times_listed(profile), 1u);

  const AppResult quiet_removal = ombrelin("unregister", {"--quiet"});
  EXPECT_EQ(quiet_removal.status, 0) << quiet_removal.output;
  EXPECT_EQ(quiet_removal.output, "");
  EXPECT_EQ(times_listed(profile), 0u);

  write_ini(".mozilla/firefox",
            "[Profile0]\nName=default\nIsRelative=1\nPath=ab12.default\n\n"
            "[Profile1]\nName=gone\nIsRelative=1\nPath=gone.default\n");
  const AppResult problem = ombrelin("register", {"--quiet"});
  EXPECT_EQ(problem.status, 0) << problem.output;
  EXPECT_EQ(problem.output, "Firefox profile \"gone\": " + at(".mozilla/firefox/gone.default") +
                                ": skipped: directory does not exist (left alone)\n");
}

// A profile directory the user cannot enter (left behind by another
// account, say) is reported; the others are still registered. The command
// runs as another user when the test runs as root, whom no permission
// stops; that user runs the command and the module installed into a
// directory every user can reach, since the build tree may lie where only
// its owner can enter (a clone under /root or in a mktemp -d directory).
TEST_F(Register, UnreadableProfileIsReportedTheOthersRegistered) {
  const InstalledModule installed;
  make_db(at(".mozilla/firefox/ok.default"));
  fs::create_directories(at(".mozilla/firefox/closed.default"));
  write_ini(".mozilla/firefox",
            "[Profile0]\nName=closed\nIsRelative=1\nPath=closed.default\n\n"
            "[Profile1]\nName=ok\nIsRelative=1\nPath=ok.default\n");
  open_to_all(home());
  fs::permissions(at(".mozilla/firefox/closed.default"), fs::perms::none);

  const AppResult run = run_command(
      {installed.prefix / "bin/ombrelin", "register", "--module", installed.library}, true);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find(at(".mozilla/firefox/closed.default") +
                            ": skipped: cannot read and write the directory: Permission denied\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find(at(".mozilla/firefox/ok.default") + ": registered\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(times_listed(at(".mozilla/firefox/ok.default"), installed.library), 1u);
}

// What a user who installed the package gets at each login: the autostart
// entry's command, with no --module, registers the module installed beside
// it.
TEST_F(Register, AutostartEntryRegistersTheModuleInstalledBesideTheCommand) {
  const InstalledModule installed;
  const std::string entry = installed.prefix / "etc/xdg/autostart/ombrelin-register.desktop";
  const AppResult valid = run_app({"desktop-file-validate", entry});
  EXPECT_EQ(valid.status, 0) << valid.output;
  const std::string text = read_file(entry);
  EXPECT_NE(text.find("\nNoDisplay=true\n"), std::string::npos) << text;
  const auto exec = text.find("\nExec=");
  ASSERT_NE(exec, std::string::npos) << text;
  const std::string line = text.substr(exec + 6, text.find('\n', exec + 1) - exec - 6);
  ASSERT_EQ(line, installed.prefix / "bin/ombrelin register --quiet");

  make_db(at(".mozilla/firefox/ab12.default"));
  write_ini(".mozilla/firefox", "[Profile0]\nName=default\nIsRelative=1\nPath=ab12.default\n");
  std::vector<std::string> argv;
  for (std::size_t at = 0, end; at < line.size(); at = end + 1) {
    end = std::min(line.find(' ', at), line.size());
    argv.push_back(line.substr(at, end - at));
  }
  const AppResult login = run_command(argv);
  EXPECT_EQ(login.status, 0) << login.output;
  EXPECT_EQ(login.output, "");
  EXPECT_EQ(times_listed(at(".mozilla/firefox/ab12.default"), installed.library), 1u);
  EXPECT_EQ(times_listed(at(".pki/nssdb"), installed.library), 1u);
}

// --- profiles.ini files as they come -------------------------------------

enum class Made { kDatabase, kLegacy, kStaleLock, kLocked, kLinkOnly };

struct ProfileDir {
  const char* path;  // relative to ~/.mozilla/firefox
  Made made;
};

struct Expected {
  const char* path;  // relative to ~/.mozilla/firefox
  const char* says;  // what the line for it ends with
};

struct IniCase {
  const char* name;
  const char* ini;  // ~/.mozilla/firefox/profiles.ini; $HOME stands for the home
  std::vector<ProfileDir> dirs;
  std::vector<Expected> lines;  // every Firefox line, each exactly once
  int status;
  std::vector<const char*> never_made;  // relative to ~/.mozilla/firefox
};

void PrintTo(const IniCase& c, std::ostream* out) { *out << c.name; }

const IniCase kIniCases[] = {
    {"NoProfileSections",
     "[General]\nStartWithLastProfile=1\n\n[InstallABCDEF]\nDefault=ghost.default\n",
     {},
     {},
     0,
     {"ghost.default"}},
    {"RelativeAndAbsoluteNamesOfOneProfileCountOnce",
     "[Profile0]\nName=one\nIsRelative=1\nPath=a.default\nDefault=1\n\n"
     "[Profile1]\nName=again\nIsRelative=0\nPath=$HOME/.mozilla/firefox/./a.default/\n\n"
     "[Profile2]\nName=bare\nPath=b.default\n\n"
     "[Profile3]\nName=no path\nIsRelative=1\n\n"
     "[InstallABCDEF]\nDefault=a.default\nLocked=1\n",
     {{"a.default", Made::kDatabase}, {"b.default", Made::kDatabase}},
     {{"a.default", "registered"}, {"b.default", "registered"}},
     0,
     {}},
    {"ListedDirectoryThatDoesNotExistIsLeftAlone",
     "[Profile0]\nName=gone\nIsRelative=1\nPath=gone.default\n\n"
     "[Profile1]\nName=kept\nIsRelative=1\nPath=kept.default\n",
     {{"kept.default", Made::kDatabase}},
     {{"gone.default", "skipped: directory does not exist (left alone)"},
      {"kept.default", "registered"}},
     0,
     {"gone.default"}},
    {"LegacyProfileIsSkippedTheOthersRegistered",
     "[Profile0]\nName=old\nIsRelative=1\nPath=old.default\n\n"
     "[Profile1]\nName=new\nIsRelative=1\nPath=new.default\n",
     {{"old.default", Made::kLegacy}, {"new.default", Made::kDatabase}},
     {{"old.default",
       "skipped: legacy database format (cert8.db): open the profile once with a current Firefox"},
      {"new.default", "registered"}},
     1,
     {"old.default/cert9.db", "old.default/key4.db", "old.default/pkcs11.txt"}},
    {"LockLinkLeftByAnApplicationThatExitedIsNoLock",
     "[Profile0]\nName=closed\nIsRelative=1\nPath=closed.default\n",
     {{"closed.default", Made::kStaleLock}},
     {{"closed.default", "registered"}},
     0,
     {}},
    {"ProfileOfARunningApplicationIsSkipped",
     "[Profile0]\nName=open\nIsRelative=1\nPath=open.default\n\n"
     "[Profile1]\nName=closed\nIsRelative=1\nPath=closed.default\n",
     {{"open.default", Made::kLocked}, {"closed.default", Made::kStaleLock}},
     {{"open.default", "skipped: in use by a running application (process $PID); close it and "
                       "run \"ombrelin register\" again"},
      {"closed.default", "registered"}},
     1,
     {}},
    {"LockLinkOfALiveProcessWithoutParentlockIsInUse",
     "[Profile0]\nName=linked\nIsRelative=1\nPath=linked.default\n",
     {{"linked.default", Made::kLinkOnly}},
     {{"linked.default", "skipped: in use by a running application (process $PID); close it and "
                         "run \"ombrelin register\" again"}},
     1,
     {}},
};

class ProfilesIni : public Register, public ::testing::WithParamInterface<IniCase> {
 protected:
  void TearDown() override {
    for (int fd : held_) close(fd);
  }

  std::string firefox(const std::string& relative) const {
    return at(".mozilla/firefox/" + relative);
  }

  void make(const ProfileDir& dir) {
    const std::string path = firefox(dir.path);
    if (dir.made == Made::kLegacy) {
      fs::create_directories(path);
      for (const char* file : {"cert8.db", "key3.db", "secmod.db"})
        write_file(path + "/" + file, file);
      return;
    }
    make_db(path);
    if (dir.made == Made::kLinkOnly) {
      // As older Firefox releases lock: only the link, naming a live process.
      fs::create_symlink("127.0.1.1:+" + std::to_string(getpid()), path + "/lock");
      return;
    }
    write_file(path + "/.parentlock", "");
    if (dir.made == Made::kStaleLock) {
      fs::create_symlink("127.0.1.1:+" + std::to_string(dead_pid()), path + "/lock");
      return;
    }
    if (dir.made == Made::kLocked) {
      // As a running Firefox holds it: a write lock on the whole file.
      const int fd = open((path + "/.parentlock").c_str(), O_WRONLY);
      struct flock lock = {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      ASSERT_EQ(fcntl(fd, F_SETLK, &lock), 0);
      held_.push_back(fd);
      fs::create_symlink("127.0.1.1:+" + std::to_string(getpid()), path + "/lock");
    }
  }

 private:
  std::vector<int> held_;
};

TEST_P(ProfilesIni, RegisterReportsEachListedProfile) {
  const IniCase& c = GetParam();
  for (const ProfileDir& dir : c.dirs) make(dir);
  write_ini(".mozilla/firefox", c.ini);
  std::vector<std::string> files_before;
  for (const ProfileDir& dir : c.dirs)
    files_before.push_back(read_file(firefox(dir.path) + "/pkcs11.txt"));

  const AppResult run = ombrelin("register");
  EXPECT_EQ(run.status, c.status) << run.output;
  EXPECT_EQ(occurrences(run.output, "Firefox profile "), c.lines.size()) << run.output;
  for (const Expected& line : c.lines) {
    const std::string says = replace_all(line.says, "$PID", std::to_string(getpid()));
    EXPECT_EQ(occurrences(run.output, ": " + firefox(line.path) + ": " + says + "\n"), 1u)
        << run.output;
  }
  for (const char* path : c.never_made) EXPECT_FALSE(fs::exists(firefox(path))) << path;
  for (size_t i = 0; i < c.dirs.size(); ++i) {
    const std::string path = firefox(c.dirs[i].path);
    const bool written = run.output.find(": " + path + ": registered\n") != std::string::npos;
    if (c.dirs[i].made == Made::kLegacy) {
      EXPECT_EQ(read_file(path + "/cert8.db"), "cert8.db");
    } else if (!written) {
      EXPECT_EQ(read_file(path + "/pkcs11.txt"), files_before[i]) << path;
    } else {
      EXPECT_EQ(times_listed(path), 1u) << path;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfilesIni, ::testing::ValuesIn(kIniCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a module list the user already has ----------------------------------

struct ModuleListCase {
  const char* name;
  const char* entries;  // added to ~/.pki/nssdb/pkcs11.txt; $MODULE is the module
  const char* register_says;
  int register_status;
  const char* unregister_says;
  int unregister_status;
};

void PrintTo(const ModuleListCase& c, std::ostream* out) { *out << c.name; }

const ModuleListCase kModuleListCases[] = {
    {"OtherModulesStayAsTheyAre",
     "library=/opt/outro/libombrelinp11.so\nname=ombrelin\n\n"
     "library=/usr/lib/outro/libtoken.so\nname=\"Token do Usuario\"\n\n",
     "registered", 0, "removed", 0},
    {"NameGivenToAnotherLibrary", "library=/opt/outro/libombrelinp11.so\nname=Ombrelin\n\n",
     "skipped: the name Ombrelin is given to another library, /opt/outro/libombrelinp11.so; run "
     "\"ombrelin unregister --module /opt/outro/libombrelinp11.so\" first",
     1, "not registered", 0},
    {"LibraryAddedByHandUnderAnotherName", "library=$MODULE\nname=meu token\n\n",
     "already registered, under the name \"meu token\"", 0,
     "not registered by ombrelin (the library is there under the name \"meu token\"; left alone)",
     0},
    // NSS's add first deletes an entry whose library starts like the new
    // one's: it would take the user's module with it.
    {"NssWouldTakeANeighbourWhenAdding", "library=$MODULE.bak\nname=Copia\n\n",
     "not registered: NSS would also have removed \"Copia\" ($MODULE.bak); the module list was "
     "put back as it was",
     1, "not registered", 0},
    // NSS's delete takes the first entry whose name starts with the name.
    {"NssWouldTakeANeighbourWhenRemoving",
     "library=/opt/outro/libteste.so\nname=OmbrelinTeste\n\nlibrary=$MODULE\nname=Ombrelin\n\n",
     "already registered", 0,
     "not removed: NSS would also have removed \"OmbrelinTeste\" (/opt/outro/libteste.so); the "
     "module list was put back as it was",
     1},
};

class UsersModules : public Register, public ::testing::WithParamInterface<ModuleListCase> {};

TEST_P(UsersModules, RegisterAndUnregisterTouchOnlyTheirOwnEntry) {
  const ModuleListCase& c = GetParam();
  const std::string db = at(".pki/nssdb");
  make_db(db);
  write_file(db + "/pkcs11.txt",
             read_file(db + "/pkcs11.txt") + replace_all(c.entries, "$MODULE", kModule));
  const std::string before = read_file(db + "/pkcs11.txt");

  const AppResult registered = ombrelin("register");
  EXPECT_EQ(registered.status, c.register_status) << registered.output;
  EXPECT_EQ(occurrences(registered.output,
                        db + ": " + replace_all(c.register_says, "$MODULE", kModule) + "\n"),
            1u)
      << registered.output;
  if (c.register_status != 0) {
    EXPECT_EQ(read_file(db + "/pkcs11.txt"), before);
  }

  const AppResult removed = ombrelin("unregister");
  EXPECT_EQ(removed.status, c.unregister_status) << removed.output;
  EXPECT_EQ(occurrences(removed.output, db + ": " + c.unregister_says + "\n"), 1u)
      << removed.output;
  // Whatever happened in between, the user's list is back as it was.
  EXPECT_EQ(read_file(db + "/pkcs11.txt"), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, UsersModules, ::testing::ValuesIn(kModuleListCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
