// `ombrelin compat` run as a user runs it, with HOME set to a home of the
// test's own: the file it writes and removes, what it says, its failures,
// and the module, loaded as applications load it, taking the profile from
// that file at C_Initialize and only then.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "command_run.h"
#include "support/module.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

mode_t mode_of(const std::string& path) {
  struct stat info = {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

struct Home {
  TempHome home;
  std::string perfil() const { return home.config_dir() + "/perfil"; }
  Output compat(std::vector<std::string> args = {}, bool as_nobody = false) const {
    args.insert(args.begin(), "compat");
    return run_command(args, home.home(), as_nobody);
  }
  // Nothing but the profile file, if any, lies beside the certificate
  // directory: no temporary file is left behind.
  std::vector<std::string> config_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home.config_dir()))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The token's label as C_GetTokenInfo fills it: blanks after the text in
// the compatible profile, zero bytes in the strict one.
std::string token_label(const Module& m) {
  CK_TOKEN_INFO info;
  EXPECT_EQ(m->C_GetTokenInfo(1, &info), CKR_OK);
  return std::string(reinterpret_cast<const char*>(info.label), sizeof info.label);
}

std::string padded(const std::string& text, char fill) {
  return text + std::string(32 - text.size(), fill);
}

const std::string kBlankLabel = padded("Ombrelin", ' ');
const std::string kZeroLabel = padded("Ombrelin", '\0');

TEST(Compat, OnOffAndQueryRoundTrip) {
  Home h;
  const Output before = h.compat();
  EXPECT_EQ(before.status, 0);
  EXPECT_TRUE(has(before.out, "strict profile, the default (no " + h.perfil() + ")"))
      << before.out;
  EXPECT_TRUE(has(before.out, "GnuTLS (gnutls-cli, p11tool, certtool)")) << before.out;
  EXPECT_TRUE(has(before.out, "turn it on with `ombrelin compat on`")) << before.out;

  const Output on = h.compat({"on"});
  EXPECT_EQ(on.status, 0) << on.err;
  EXPECT_EQ(on.err, "");
  EXPECT_EQ(read_file(h.perfil()), "compat\n");
  EXPECT_TRUE(has(on.out, "compatible profile (" + h.perfil() + " says \"compat\")")) << on.out;
  EXPECT_TRUE(has(on.out, "keeps the profile it started with: restart it")) << on.out;
  EXPECT_EQ(h.config_entries(), (std::vector<std::string>{"certificados", "perfil"}));

  const Output again = h.compat({"on"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(read_file(h.perfil()), "compat\n");

  const Output query = h.compat();
  EXPECT_EQ(query.status, 0);
  EXPECT_TRUE(has(query.out, "compatible profile (")) << query.out;
  EXPECT_FALSE(has(query.out, "ombrelin compat on")) << query.out;

  const Output off = h.compat({"off"});
  EXPECT_EQ(off.status, 0) << off.err;
  EXPECT_TRUE(has(off.out, "strict profile: removed " + h.perfil())) << off.out;
  EXPECT_TRUE(has(off.out, "restart it")) << off.out;
  EXPECT_FALSE(fs::exists(h.perfil()));

  const Output off_again = h.compat({"off"});
  EXPECT_EQ(off_again.status, 0);
  EXPECT_TRUE(has(off_again.out, "strict profile: there was no " + h.perfil())) << off_again.out;
  EXPECT_TRUE(has(h.compat().out, "strict profile, the default"));
}

// The query tells what the module would read from a file someone else
// wrote.
TEST(Compat, QueryReadsTheFileAsTheModuleDoes) {
  Home h;
  h.home.write_config("perfil", " compat \r\nignored\n");
  EXPECT_TRUE(has(h.compat().out, "compatible profile")) << h.compat().out;
  h.home.write_config("perfil", "Compat\n");
  const Output other = h.compat();
  EXPECT_TRUE(has(other.out, "strict profile: " + h.perfil() + " holds \"Compat\", not \"compat\""))
      << other.out;
  EXPECT_TRUE(has(other.out, "ombrelin compat on"));
}

// The module settles the profile at C_Initialize: switching it while an
// application runs changes nothing for that application until it
// finalizes and initializes again, in either direction.
TEST(Compat, AnInitializedModuleKeepsItsProfileUntilInitializedAgain) {
  Home h;  // the process's HOME, which the module reads
  Module m;
  ASSERT_EQ(h.compat({"on"}).status, 0);
  ASSERT_EQ(m->C_Initialize(nullptr), CKR_OK);
  EXPECT_EQ(token_label(m), kBlankLabel);

  ASSERT_EQ(h.compat({"off"}).status, 0);
  EXPECT_EQ(token_label(m), kBlankLabel);
  ASSERT_EQ(m->C_Finalize(nullptr), CKR_OK);
  ASSERT_EQ(m->C_Initialize(nullptr), CKR_OK);
  EXPECT_EQ(token_label(m), kZeroLabel);

  ASSERT_EQ(h.compat({"on"}).status, 0);
  EXPECT_EQ(token_label(m), kZeroLabel);
  ASSERT_EQ(m->C_Finalize(nullptr), CKR_OK);
  ASSERT_EQ(m->C_Initialize(nullptr), CKR_OK);
  EXPECT_EQ(token_label(m), kBlankLabel);
  EXPECT_EQ(m->C_Finalize(nullptr), CKR_OK);
}

// The module never creates the configuration directory: `on` does, for
// the user only, and leaves one that exists as it is.
TEST(Compat, OnCreatesAMissingConfigurationDirectoryForTheUserOnly) {
  Home h;
  fs::remove_all(h.home.home() + "/.config");
  const Output on = h.compat({"on"});
  ASSERT_EQ(on.status, 0) << on.err;
  EXPECT_EQ(mode_of(h.home.home() + "/.config"), 0700u);
  EXPECT_EQ(mode_of(h.home.config_dir()), 0700u);
  EXPECT_EQ(read_file(h.perfil()), "compat\n");

  fs::remove_all(h.home.config_dir());
  fs::create_directory(h.home.config_dir());
  chmod(h.home.config_dir().c_str(), 0751);
  ASSERT_EQ(h.compat({"on"}).status, 0);
  EXPECT_EQ(mode_of(h.home.config_dir()), 0751u);
}

struct FailureCase {
  const char* name;
  std::function<void(const Home&)> setup;
  const char* action;
  bool as_nobody;
  std::function<std::string(const Home&)> message;
};

// A directory only root may write, for a command that runs as another
// user; the home above it stays open to everyone.
void read_only_config(const Home& h) {
  chmod(h.home.home().c_str(), 0755);
  chmod((h.home.home() + "/.config").c_str(), 0755);
  chmod(h.home.config_dir().c_str(), 0555);
}

const FailureCase kFailureCases[] = {
    {"OnInAnUnwritableDirectory", read_only_config, "on", true,
     [](const Home& h) { return "cannot write " + h.perfil() + ": Permission denied"; }},
    {"OffInAnUnwritableDirectory",
     [](const Home& h) {
       h.home.write_config("perfil", "compat\n");
       read_only_config(h);
     },
     "off", true,
     [](const Home& h) { return "cannot remove " + h.perfil() + ": Permission denied"; }},
    {"OnWhereTheDirectoryIsAFile",
     [](const Home& h) {
       fs::remove_all(h.home.config_dir());
       write_file(h.home.config_dir(), "");
     },
     "on", false,
     [](const Home& h) { return "cannot write " + h.perfil() + ": Not a directory"; }},
    {"OnOverADirectory",
     [](const Home& h) { fs::create_directories(h.perfil() + "/inside"); }, "on", false,
     [](const Home& h) { return "cannot write " + h.perfil() + ": Is a directory"; }},
    {"OffOfADirectory",
     [](const Home& h) { fs::create_directories(h.perfil() + "/inside"); }, "off", false,
     [](const Home& h) { return "cannot remove " + h.perfil() + ": Is a directory"; }},
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class CompatFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(CompatFailure, ExitsOneWithTheReasonAndLeavesNothingBehind) {
  const FailureCase& c = GetParam();
  if (c.as_nobody && geteuid() == 0 && !runs_as_root())
    GTEST_SKIP() << "root of a user namespace: permissions do not bind it, nor can it drop them";
  Home h;
  c.setup(h);
  const auto before = fs::is_directory(h.home.config_dir()) ? h.config_entries()
                                                             : std::vector<std::string>{};
  const Output run = h.compat({c.action}, c.as_nobody);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "ombrelin compat: " + c.message(h) + "\n");
  EXPECT_EQ(run.out, "");
  if (fs::is_directory(h.home.config_dir())) {
    EXPECT_EQ(h.config_entries(), before);
  }
  chmod(h.home.config_dir().c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(Compat, CompatFailure, testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Compat, WithoutHomeOnAndOffFailAndTheQueryTellsWhy) {
  for (const char* action : {"on", "off"}) {
    const Output run = run_command({"compat", action}, std::nullopt);
    EXPECT_EQ(run.status, 1) << action;
    EXPECT_EQ(run.err, "ombrelin compat: HOME is not set, so the module reads no profile file\n");
  }
  const Output query = run_command({"compat"}, std::nullopt);
  EXPECT_EQ(query.status, 0);
  EXPECT_TRUE(has(query.out, "strict profile: HOME is not set")) << query.out;
}

TEST(Compat, UsageAndHelp) {
  Home h;
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"maybe"}, {"on", "off"}, {"--bogus"}, {"on", "--force"}}) {
    const Output bad = h.compat(args);
    EXPECT_EQ(bad.status, 2) << args[0];
    EXPECT_TRUE(has(bad.err, "usage: ombrelin compat [on | off]")) << bad.err;
  }
  EXPECT_FALSE(fs::exists(h.perfil()));

  const Output help = h.compat({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(has(help.out, "keeps the profile it started\nwith until it is restarted"))
      << help.out;
  EXPECT_TRUE(has(run_command({"--help"}, h.home.home()).out, "  compat      turn the compatible"));
}

}  // namespace
