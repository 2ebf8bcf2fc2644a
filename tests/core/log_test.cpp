// The diagnostic log: line format, OpenSSL error queue, and the failure
// paths that must never touch the caller.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "core/log.h"
#include "support/temp_home.h"

namespace {

TEST(Log, LineFormat) {
  TempHome home;
  Log("Erro BIO_puts");
  Log("");
  Log("ends in newline\n");
  const std::string log = home.log();
  const std::regex line(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[2\.1\.5\] Erro BIO_puts\n)"
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[2\.1\.5\] \n)"
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[2\.1\.5\] ends in newline\n\n)");
  EXPECT_TRUE(std::regex_match(log, line)) << log;
}

TEST(Log, AppendsAndPrintsQueuedErrorsOnce) {
  TempHome home;
  write_file(home.log_path(), "earlier\n");
  ERR_put_error(ERR_LIB_SSL, 0, ERR_R_MALLOC_FAILURE, "somefile.c", 42);
  Log("first");
  Log("second");
  const std::string log = home.log();
  ASSERT_EQ(log.rfind("earlier\n", 0), 0u);
  const auto first = log.find("] first\n");
  const auto second = log.find("] second\n");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  const std::string between = log.substr(first, second - first);
  EXPECT_NE(between.find("somefile.c"), std::string::npos) << log;
  EXPECT_EQ(log.find("somefile.c", second), std::string::npos);
  EXPECT_EQ(ERR_peek_error(), 0u);
}

// Each case must neither crash nor create a file anywhere.
TEST(Log, DropsEntryWhenItCannotBeWritten) {
  TempHome home;
  namespace fs = std::filesystem;

  unsetenv("HOME");
  Log("no home");

  setenv("HOME", (home.home() + "/missing").c_str(), 1);
  Log("no directory");
  EXPECT_FALSE(fs::exists(home.home() + "/missing"));

  // A HOME whose log path would not fit the 299-character limit is not cut
  // short into some other file's name: nothing is written.
  std::string deep = home.home();
  while (deep.size() < 290) deep += "/dddddddddd";
  fs::create_directories(deep + "/.config/ombrelin");
  setenv("HOME", deep.c_str(), 1);
  Log("long home");
  for (const auto& entry : fs::recursive_directory_iterator(home.home()))
    EXPECT_FALSE(entry.is_regular_file()) << entry.path();

  // Unwritable: the log path is a directory.
  setenv("HOME", home.home().c_str(), 1);
  fs::create_directories(home.log_path());
  Log("log is a directory");
  EXPECT_TRUE(fs::is_directory(home.log_path()));
}

TEST(Log, LongHomeWithinLimitIsUsed) {
  TempHome home;
  namespace fs = std::filesystem;
  std::string deep = home.home();
  // Exactly 299 characters of path.
  const std::string tail = "/.config/ombrelin/ombrelin.log";
  while (deep.size() + tail.size() < 299 - 1) deep += "/d";
  deep += std::string(299 - tail.size() - deep.size(), 'x');
  ASSERT_EQ(deep.size() + tail.size(), 299u);
  fs::create_directories(deep + "/.config/ombrelin");
  setenv("HOME", deep.c_str(), 1);
  Log("fits");
  EXPECT_NE(read_file(deep + tail).find("] fits\n"), std::string::npos);
}

}  // namespace
