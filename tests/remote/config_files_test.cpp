// The environment and configuration files: "ambiente" -> environment code,
// service host, port and machine identifier file; the identifier itself;
// the host table; and the one configuration writer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "remote/backend_configs.h"
#include "remote/config_files.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;

// Indexed by environment code 0 to 3. Index 2 is the one that every rejected or missing value
// falls back to.
const char* const kHosts[] = {EXPECT_HOST_DES, EXPECT_HOST_HOM, EXPECT_HOST_PROD, EXPECT_HOST_TES};
const char* const kIdFiles[] = {"maquinaIdDes", "maquinaIdHom", "maquinaId", "maquinaIdTes"};
const char* const kInvalid = "valor invalido para ambiente, usando valor 2 (producao)";

// File contents in the tables: nullopt for no file, kDirectory for a
// directory in the file's place.
const std::string kDirectory("\0directory", 10);

// nullopt creates nothing, kDirectory creates a directory in the file's place, and any other value
// becomes the file's content.
void place(const TempHome& home, const char* name, const std::optional<std::string>& content) {
  if (!content) return;
  if (*content == kDirectory) fs::create_directories(home.config_dir() + "/" + name);
  else home.write_config(name, *content);
}

// The caller owns the host string and frees it with std::free. A null result is compared as an
// empty string.
std::string host_of(int32_t code) {
  char* host = nullptr;
  EXPECT_EQ(_servidor_hostname(&host, code), static_cast<CK_RV>(CKR_OK));
  std::string out = host != nullptr ? host : "";
  std::free(host);
  return out;
}

// code is the expected environment. message says whether the kInvalid line must be the one log
// entry.
struct AmbienteCase {
  const char* name;
  std::optional<std::string> file;  // nullopt: no file
  int32_t code;
  bool message;
};

// The rules traced here: leading blanks, a plus sign and trailing text are accepted, and only the
// first line is read. Empty or non-numeric content gives 0 silently. An out-of-range number gives
// 2 and logs kInvalid. A missing file or a directory gives 2 silently.
const AmbienteCase kAmbienteCases[] = {
    {"a directory", kDirectory, 2, false},
    {"digit and line feed", "1\n", 1, false},
    {"blank then digit", " 3", 3, false},
    {"tab, digit, CR LF", "\t0\r\n", 0, false},
    {"digit then letters", "2abc", 2, false},
    {"plus sign", "+1", 1, false},
    {"only the first line counts", "1\n3\n", 1, false},
    {"empty file", "", 0, false},
    {"letters only", "abc\n", 0, false},
    {"four", "4", 2, true},
    {"minus one", "-1", 2, true},
    {"ninety-nine", "99\n", 2, true},
    // 2^32 + 1 would be 1 once cut to 32 bits: it must not pick staging.
    {"wraps around 32 bits", "4294967297", 2, true},
    {"beyond long", "99999999999999999999999", 2, true},
    {"no file", std::nullopt, 2, false},
};

TEST(ConfigFiles, AmbienteSelectsEnvironment) {
  for (const auto& c : kAmbienteCases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    place(home, "ambiente", c.file);
    // Each identifier file holds different content, so the value read back shows which file the
    // code chose. Example: code 3 reads maquinaIdTes and returns "id-maquinaIdTes" without its
    // line feed.
    for (int i = 0; i < 4; ++i) home.write_config(kIdFiles[i], std::string("id-") + kIdFiles[i] + "\n");

    const int32_t code = lerAmbiente();
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(host_of(code), kHosts[c.code]);
    EXPECT_STREQ(endpoint(code).port, EXPECT_PORT);
    EXPECT_STREQ(endpoint(code).machine_id_file, kIdFiles[c.code]);
    EXPECT_EQ(lerMaquinaId(code), std::string("id-") + kIdFiles[c.code]);
    EXPECT_EQ(home.log_messages(),
              c.message ? std::vector<std::string>{kInvalid} : std::vector<std::string>{});
  }
}

// The files exist, so the code 2 and the empty identifier can only come from HOME being unset.
TEST(ConfigFiles, NoHomeMeansProductionAndNoIdentifier) {
  TempHome home;
  home.write_config("ambiente", "1\n");
  home.write_config("maquinaId", "abc\n");
  unsetenv("HOME");
  EXPECT_EQ(lerAmbiente(), 2);
  EXPECT_EQ(lerMaquinaId(2), "");
  setenv("HOME", home.home().c_str(), 1);
  EXPECT_EQ(home.log(), "");
}

// The identifier is everything before the first line feed; a carriage return and blanks are kept.
// A missing file or a directory gives "" and logs nothing.
TEST(ConfigFiles, MachineIdentifierIsTheFirstLineByteForByte) {
  const struct {
    const char* name;
    std::optional<std::string> file;
    std::string id;
  } cases[] = {
      {"CR before LF stays", std::string("abc\r\n"), "abc\r"},
      {"blanks and tabs stay", std::string(" a b\t\nsecond line\n"), " a b\t"},
      {"no line feed", std::string("xyz"), "xyz"},
      {"empty file", std::string(""), ""},
      {"missing file", std::nullopt, ""},
      {"a directory", kDirectory, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    place(home, "maquinaIdTes", c.file);
    EXPECT_EQ(lerMaquinaId(3), c.id);
    EXPECT_EQ(home.log(), "");
  }
}

// Every code outside 0 to 3, the 32-bit extremes included, maps to host index 2. The wide string
// from backend_configs_servidor is freed with std::free. It is compared with the host name widened
// one char at a time.
TEST(ConfigFiles, HostTableMapsEveryOtherCodeToProduction) {
  const struct { int32_t code; int host; } cases[] = {
      {0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 2}, {-1, 2}, {INT32_MIN, 2}, {INT32_MAX, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    wchar_t* wide = backend_configs_servidor(c.code);
    ASSERT_NE(wide, nullptr);
    const std::string expected = kHosts[c.host];
    EXPECT_EQ(std::wstring(wide), std::wstring(expected.begin(), expected.end()));
    std::free(wide);
    EXPECT_EQ(host_of(c.code), expected);
  }
}

// Starting from a longer file shows the file is truncated, not overwritten in place: 24 bytes
// replaced by "1" leave exactly "1".
TEST(ConfigFiles, SalvarConfigWritesTheWholeFile) {
  TempHome home;
  home.write_config("atualizar", "older and longer content");
  salvarConfig("atualizar", "1");
  salvarConfig("atualizar", "1");
  EXPECT_EQ(read_file(home.config_dir() + "/atualizar"), "1");
}

// Nothing to write to: no crash, no file anywhere, nothing logged.
TEST(ConfigFiles, SalvarConfigWithoutAPlaceDoesNothing) {
  // Three cases with nowhere to write: HOME unset, HOME naming a directory that does not exist and
  // must not be created, and a directory in the file's place.
  TempHome home;
  unsetenv("HOME");
  salvarConfig("atualizar", "1");

  setenv("HOME", (home.home() + "/missing").c_str(), 1);
  salvarConfig("atualizar", "1");
  EXPECT_FALSE(fs::exists(home.home() + "/missing"));

  setenv("HOME", home.home().c_str(), 1);
  fs::create_directories(home.config_dir() + "/atualizar");  // a directory in the way
  salvarConfig("atualizar", "1");
  EXPECT_TRUE(fs::is_directory(home.config_dir() + "/atualizar"));
  EXPECT_EQ(home.log(), "");
}

// A long HOME is used whole: the path is never cut into another file's name.
TEST(ConfigFiles, LongPathsAreUsedWhole) {
  TempHome home;
  std::string deep = home.home();
  while (deep.size() < 400) deep += "/dddddddddd";
  fs::create_directories(deep + "/.config/ombrelin");
  setenv("HOME", deep.c_str(), 1);
  write_file(deep + "/.config/ombrelin/ambiente", "3\n");
  write_file(deep + "/.config/ombrelin/maquinaIdTes", "long-home-id\n");
  EXPECT_EQ(lerAmbiente(), 3);
  EXPECT_EQ(lerMaquinaId(3), "long-home-id");
  salvarConfig("atualizar", "1");
  EXPECT_EQ(read_file(deep + "/.config/ombrelin/atualizar"), "1");
  // HOME is set back so TempHome's own paths apply again.
  setenv("HOME", home.home().c_str(), 1);
}

}  // namespace
