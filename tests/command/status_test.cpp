// `ombrelin status` run as a user runs it, in a HOME made at test time with
// certificate files made by OpenSSL: what each broken set-up prints and the
// exit status it gives, the JSON form of the same report, and that status
// leaves everything as it found it.
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <rapidjson/document.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "command_run.h"
#include "support/temp_home.h"
#include "support/test_certs.h"
#ifdef OMBRELIN_TEST_PKI
#include "support/signing_service.h"
#include "support/test_network.h"
#endif

namespace {

namespace fs = std::filesystem;

// The report's lines: state and the rest of the line.
std::vector<std::pair<std::string, std::string>> checks_of(const std::string& text) {
  // Splits the report into (state, rest) pairs, one per check line, in report order;
  // JsonCarriesTheSameReport compares the JSON checks against this list, so both order and exact
  // text matter.
  std::vector<std::pair<std::string, std::string>> checks;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Lines starting with a blank are continuation lines that belong to the check above, such as
    // the "      | ..." log lines, so they are not checks of their own.
    if (line.empty() || line[0] == ' ') continue;
    const auto space = line.find(' ');
    // The state is padded to a fixed column, as "OK    " in ProfileLine shows, so every blank
    // after it is skipped: "OK    certificates that can sign: 12" gives ("OK", "certificates that
    // can sign: 12").
    const auto rest = line.find_first_not_of(' ', space);
    checks.emplace_back(line.substr(0, space), line.substr(rest));
  }
  return checks;
}

// True when some check has exactly this state and its text contains part anywhere, so an
// expectation can name a fragment of a line, such as "expired on " without the date.
bool shows(const std::string& text, const std::string& state, const std::string& part) {
  for (const auto& [s, rest] : checks_of(text))
    if (s == state && rest.find(part) != std::string::npos) return true;
  return false;
}

// Certificates with a chosen key and validity, DER encoded.
std::string der_cert(EVP_PKEY* key, long not_before_days, long not_after_days,
                     const std::string& cn = "Ana Silva") {
  // Builds a certificate on the given key with the given subject CN and serial, then resets its
  // validity window relative to the current time.
  testcerts::CertSpec spec;
  spec.key = key;
  spec.serial_hex = "3039";  // 12345
  spec.subject = {{"CN", cn}};
  testcerts::Cert cert = testcerts::make_cert(spec);
  // X509_gmtime_adj sets each bound to now plus the offset in seconds, so days are multiplied by
  // 86400: (-30, -1) gives a window that ended yesterday, and (2, 30) gives one that opens in two
  // days.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), not_before_days * 24 * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), not_after_days * 24 * 3600);
  // Signing after the dates are changed makes the signature cover the final validity window.
  X509_sign(cert.get(), key, EVP_sha256());
  return testcerts::to_der(cert.get());
}

std::string good_der() {
  // The static key is made once, on the first call, and shared by every good certificate, so the
  // many cases that need one do not each generate a 2048-bit RSA key.
  static const testcerts::PKey key = testcerts::make_rsa_key(2048);
  // Valid from one day ago to a year ahead, so the current time lies well inside the window.
  return der_cert(key.get(), -1, 365);
}

// A fresh temporary HOME for one test; unset makes status run with no HOME at all, which only the
// NoHome case sets.
struct Home {
  TempHome home;
  bool unset = false;

  void cert(const std::string& name, const std::string& content) const {
    // Writes straight into the certificate directory, so the name is used as given, including
    // leading zeros, extra suffixes or line feeds.
    write_file(home.cert_dir() + "/" + name, content);
  }
  void config(const std::string& name, const std::string& content) const {
    home.write_config(name, content);
  }
  // Prepends the subcommand, so callers pass only options such as "--json"; the HOME value is left
  // out when unset is true.
  Output status(std::vector<std::string> args = {}) const {
    args.insert(args.begin(), "status");
    return run_command(args, unset ? std::nullopt : std::optional<std::string>(home.home()));
  }
};

// One line the report must contain: its exact state and a fragment of its text, as matched by
// shows.
struct Expect {
  const char* state;
  const char* part;
};

// One broken set-up: name becomes the test name, setup changes a fresh Home before status runs,
// every entry of expect must appear, and exit_status is what status must return.
struct BrokenCase {
  const char* name;
  std::function<void(Home&)> setup;
  std::vector<Expect> expect;
  int exit_status;
};

// The Home starts with its configuration and certificate directories present and holding no
// certificate, which is why EmptyCertificateDirectory needs no setup; the exit status is 0 only in
// the cases where 12.cer can sign, and a warning alone, as in InvalidAmbiente, still gives 1.
const BrokenCase kBrokenCases[] = {
    {"NoHome",
     [](Home& h) { h.unset = true; },
     {{"FAIL", "HOME is not set: the module finds no configuration directory"}},
     1},
    {"NoConfigurationDirectory",
     [](Home& h) { fs::remove_all(h.home.config_dir()); },
     {{"FAIL", "/.config/ombrelin does not exist -- create it with `mkdir -p "}},
     1},
    {"NoCertificateDirectory",
     [](Home& h) { fs::remove_all(h.home.cert_dir()); },
     {{"FAIL", "/certificados/ does not exist -- create it"}, {"FAIL", "no certificate can sign"}},
     1},
    {"EmptyCertificateDirectory",
     [](Home&) {},
     {{"FAIL", "0 certificate files listed -- put each certificate there as N.cer"}},
     1},
    {"PemSavedAsCer",
     [](Home& h) {
       // A default spec with only a key: what this case tests is PEM text under a .cer name, not
       // the certificate's contents.
       testcerts::PKey key = testcerts::make_rsa_key(2048);
       testcerts::CertSpec spec;
       spec.key = key.get();
       h.cert("3.cer", testcerts::to_pem(testcerts::make_cert(spec).get()));
     },
     {{"FAIL",
       "3.cer is PEM, not DER, and the module reads only DER -- convert it with `openssl x509 "
       "-in "}},
     1},
    {"SubdirectoryNamedCer",
     [](Home& h) { fs::create_directory(h.home.cert_dir() + "/5.cer"); },
     {{"FAIL", "5.cer is a directory, not a certificate file"}},
     1},
    {"LeadingZeros",
     [](Home& h) { h.cert("007.cer", good_der()); },
     {{"FAIL", "007.cer is read as 7.cer, which does not exist -- rename 007.cer to 7.cer"}},
     1},
    {"NumberListedTwice",
     [](Home& h) {
       // Both names get the same good DER, so the duplicate is only a warning, certificate 12 can
       // still sign and the run exits 0.
       h.cert("12.cer", good_der());
       h.cert("12.cer.bak", good_der());
     },
     {{"WARN", "12.cer.bak is read as 12.cer: certificate 12 is listed twice"},
      {"OK", "certificates that can sign: 12"}},
     0},
    {"NotACertificateName",
     [](Home& h) { h.cert("12.pem", good_der()); },
     {{"WARN", "12.pem is ignored by the module"}},
     1},
    {"Expired",
     [](Home& h) {
       // Valid from 30 days ago until yesterday.
       testcerts::PKey key = testcerts::make_rsa_key(2048);
       h.cert("4.cer", der_cert(key.get(), -30, -1));
     },
     {{"FAIL", "RSA 2048 bits: expired on "}},
     1},
    {"NotYetValid",
     [](Home& h) {
       // Not valid until two days from now.
       testcerts::PKey key = testcerts::make_rsa_key(2048);
       h.cert("4.cer", der_cert(key.get(), 2, 30));
     },
     {{"FAIL", "RSA 2048 bits: not valid before "}},
     1},
    {"EcKey",
     [](Home& h) {
       // An EC key, reported as "EC 256 bits", is refused even though the certificate is within
       // its dates.
       testcerts::PKey key = testcerts::make_ec_key();
       h.cert("4.cer", der_cert(key.get(), -1, 30));
     },
     {{"FAIL", "EC 256 bits: the key is not 2048-bit RSA"}},
     1},
    {"Rsa1024",
     [](Home& h) {
       // RSA, but 1024 bits, so it fails the 2048-bit RSA check.
       testcerts::PKey key = testcerts::make_rsa_key(1024);
       h.cert("4.cer", der_cert(key.get(), -1, 30));
     },
     {{"FAIL", "RSA 1024 bits: the key is not 2048-bit RSA"}},
     1},
    {"GoodCertificate",
     [](Home& h) { h.cert("12.cer", good_der()); },
     {{"OK", "12.cer: certificate 12 \"Ana Silva\", issued by \"Ana Silva\", serial 12345, valid "},
      {"OK", "certificates that can sign: 12"}},
     0},
    {"OneGoodAmongBroken",
     [](Home& h) {
       // One unreadable file does not stop 12.cer from signing, so the run still exits 0.
       h.cert("12.cer", good_der());
       h.cert("13.cer", "not a certificate");
     },
     {{"FAIL", "13.cer is not a DER certificate"}, {"OK", "certificates that can sign: 12"}},
     0},
    {"InvalidAmbiente",
     [](Home& h) { h.config("ambiente", "9\n"); },
     {{"WARN", "\"ambiente\" holds \"9\", which names no environment: 2 (production) is used"}},
     1},
    {"EmptyAmbiente",
     [](Home& h) { h.config("ambiente", ""); },
     {{"WARN", "no number, which reads as 0 (development)"}},
     1},
    {"AmbienteSelectsTest",
     [](Home& h) {
       // Environment 3 reads its identifier from "maquinaIdTes"; the report shows only its first
       // four characters, a marker and the length, 16 here.
       h.config("ambiente", "3\n");
       h.config("maquinaIdTes", "0123456789abcdef\n");
     },
     {{"OK", "environment 3 (test) from \"ambiente\""},
      {"OK", "machine identifier from \"maquinaIdTes\": 0123\xE2\x80\xA6 (16 characters)"}},
     1},
    {"NoIdentifierFile",
     [](Home& h) { h.cert("12.cer", good_der()); },
     {{"FAIL", "machine identifier file \"maquinaId\" does not exist: C_Sign would send an empty"}},
     0},
    {"EmptyIdentifier",
     [](Home& h) { h.config("maquinaId", "\nsecond line\n"); },
     {{"FAIL", "the first line of \"maquinaId\" is empty"}},
     1},
    {"IdentifierWithCarriageReturn",
     [](Home& h) { h.config("maquinaId", "0123456789abcdef\r\n"); },
     {{"WARN", "ending in a blank or carriage return that is sent with it"}},
     1},
};

// gtest prints a parameter with PrintTo; printing only the name keeps failure messages readable
// instead of dumping the struct's bytes.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class BrokenSetUp : public testing::TestWithParam<BrokenCase> {};

// A fresh Home per case, so no case sees another case's files.
TEST_P(BrokenSetUp, PrintsTheProblemAndItsExitStatus) {
  Home h;
  GetParam().setup(h);
  const Output run = h.status();
  // Each failure prints the missing fragment and the whole report.
  for (const Expect& e : GetParam().expect)
    EXPECT_TRUE(shows(run.out, e.state, e.part)) << e.state << " " << e.part << "\n" << run.out;
  EXPECT_EQ(run.status, GetParam().exit_status) << run.out << run.err;
  // Every problem goes into the report on standard output; standard error stays empty even when
  // status exits 1.
  EXPECT_EQ(run.err, "");
}

// One test per case, named after it, so the names in kBrokenCases must be unique and usable as
// test names.
INSTANTIATE_TEST_SUITE_P(Status, BrokenSetUp, testing::ValuesIn(kBrokenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every problem carries its fix; nothing that is fine does.
TEST(Status, EveryProblemHasAFixAndOnlyProblems) {
  // A good certificate, an unreadable one and an invalid "ambiente" give OK, FAIL and WARN lines
  // in one report.
  Home h;
  h.cert("12.cer", good_der());
  h.cert("3.cer", "x");
  h.config("ambiente", "7");
  // " -- " separates what was found from its fix, so each non-OK line must hold it and each OK
  // line must not.
  for (const auto& [state, rest] : checks_of(h.status().out))
    EXPECT_EQ(state != "OK", rest.find(" -- ") != std::string::npos) << state << " " << rest;
}

TEST(Status, LogShowsItsPathSizeAndLastFiveLines) {
  Home h;
  std::string log;
  // Seven lines of 36 bytes each, with seconds 01 to 07, so the log is 252 bytes and only entries
  // 3 to 7 may be shown.
  for (int i = 1; i <= 7; ++i)
    log += "2026-12-13 10:00:0" + std::to_string(i) + " [2.1.5] entry " + std::to_string(i) + "\n";
  write_file(h.home.log_path(), log);
  const Output run = h.status();
  EXPECT_TRUE(
      shows(run.out, "OK",
            "diagnostic log " + h.home.log_path() + ", " + std::to_string(log.size()) + " bytes"))
      << run.out;
  // Entry 2, the sixth line from the end, must be left out.
  EXPECT_EQ(run.out.find("entry 2"), std::string::npos) << run.out;
  // Each shown log line is a continuation line: six blanks, a bar and the line as written.
  for (int i = 3; i <= 7; ++i)
    EXPECT_NE(run.out.find("      | 2026-12-13 10:00:0" + std::to_string(i) + " [2.1.5] entry " +
                           std::to_string(i) + "\n"),
              std::string::npos)
        << run.out;
}

// A file name or a log line holding a line feed or an escape sequence
// cannot forge a line of the report or reach the terminal.
TEST(Status, OutsideTextCannotForgeLines) {
  Home h;
  // The name holds a line feed followed by what would read as an OK signing line if printed raw;
  // its content "x" is no certificate, so no real OK signing line can appear either.
  h.cert("9.cer\nOK    certificates that can sign: 9", "x");
  // The log line carries an escape byte, which must not reach the output.
  write_file(h.home.log_path(), "evil \x1b[2J line\n");
  const Output run = h.status();
  EXPECT_FALSE(shows(run.out, "OK", "certificates that can sign")) << run.out;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  // Exit 1, because no certificate can sign.
  EXPECT_EQ(run.status, 1);
}

TEST(Status, IdentifierIsNeverPrinted) {
  Home h;
  // 34 characters, so the report must show "5f0c", the marker and "(34 characters)".
  const std::string id = "5f0c2d8e-7b1a-4c3e-9d2f-identifier";
  h.config("maquinaId", id + "\n");
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"--json"}}) {
    const Output run = h.status(args);
    // Everything past the first four characters must be absent from both the text and the JSON
    // output.
    EXPECT_EQ(run.out.find(id.substr(4)), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("5f0c\xE2\x80\xA6 (" + std::to_string(id.size()) + " characters)"),
              std::string::npos);
  }
}

// --json is the same report: the same checks in the same order, with the
// same states and texts, and the same exit status.
TEST(Status, JsonCarriesTheSameReport) {
  Home h;
  h.cert("12.cer", good_der());
  // Only a PEM header line: this entry fails while 12.cer still signs, so both runs exit 0.
  h.cert("3.cer", "-----BEGIN CERTIFICATE-----\n");
  h.cert("007.cer", good_der());
  h.config("ambiente", "9");
  write_file(h.home.log_path(), "one\ntwo\n");
  const Output text = h.status();
  // The JSON run uses the same Home, so it sees the same files and must report the same checks.
  const Output json = h.status({"--json"});
  EXPECT_EQ(json.status, text.status);
  EXPECT_EQ(json.status, 0);

  rapidjson::Document doc;
  ASSERT_FALSE(doc.Parse(json.out.c_str()).HasParseError()) << json.out;
  ASSERT_TRUE(doc.IsObject());
  EXPECT_TRUE(doc["can_sign"].GetBool());
  EXPECT_EQ(doc["exit_status"].GetInt(), 0);
  std::vector<std::pair<std::string, std::string>> from_json;
  // Rebuilds each text line from the JSON: found, then " -- " and fix when a fix is present, so
  // the comparison below checks order, states and full texts at once.
  for (const auto& check : doc["checks"].GetArray()) {
    std::string rest = check["found"].GetString();
    if (check.HasMember("fix")) rest += std::string(" -- ") + check["fix"].GetString();
    from_json.emplace_back(check["state"].GetString(), rest);
  }
  // checks_of skips continuation lines, so lines printed under a check, such as the log lines, are
  // not part of this comparison.
  EXPECT_EQ(from_json, checks_of(text.out));

  // The facts behind a certificate's line, for programs.
  bool found = false;
  for (const auto& check : doc["checks"].GetArray()) {
    // Only checks about a certificate entry carry fields.entry; the others are skipped.
    if (!check.HasMember("fields") || !check["fields"].HasMember("entry")) continue;
    const auto& fields = check["fields"];
    if (std::string(fields["entry"].GetString()) != "12.cer") continue;
    found = true;
    EXPECT_STREQ(fields["number"].GetString(), "12");
    EXPECT_STREQ(fields["subject"].GetString(), "Ana Silva");
    // The serial is given in decimal, 12345, as der_cert set it.
    EXPECT_STREQ(fields["serial"].GetString(), "12345");
    EXPECT_STREQ(fields["key"].GetString(), "RSA 2048 bits");
  }
  // Fails if no check described 12.cer at all, which the loop alone would not catch.
  EXPECT_TRUE(found) << json.out;
}

// The profile line: OK whichever profile the file selects, read as the
// module reads it; with the strict one the line below it names who needs
// the compatible one and the command that turns it on. The same in JSON,
// and the exit status is the certificate's alone.
struct ProfileCase {
  // found holds "<dir>" in place of the configuration directory, replaced at run time; profile is
  // the value fields.profile must hold in the JSON.
  const char* name;
  std::function<void(Home&)> setup;
  const char* found;  // after the path of the configuration directory
  const char* profile;
};

// Only the word "compat", with blanks and a carriage return around it allowed, selects the
// compatible profile, and a later line "strict" does not undo it; "COMPAT", an empty file or a
// directory named perfil leave the strict one.
const ProfileCase kProfileCases[] = {
    {"NoFile", [](Home&) {}, "strict profile, the default (no <dir>/perfil)", "strict"},
    {"Compat", [](Home& h) { h.config("perfil", "compat\n"); },
     "compatible profile (<dir>/perfil says \"compat\")", "compat"},
    {"CompatAmongBlanks", [](Home& h) { h.config("perfil", " compat\r\nstrict\n"); },
     "compatible profile (<dir>/perfil says \"compat\")", "compat"},
    {"EmptyFile", [](Home& h) { h.config("perfil", ""); },
     "strict profile: <dir>/perfil holds \"\", not \"compat\"", "strict"},
    {"AnotherWord", [](Home& h) { h.config("perfil", "COMPAT\n"); },
     "strict profile: <dir>/perfil holds \"COMPAT\", not \"compat\"", "strict"},
    {"NotAFile", [](Home& h) { fs::create_directory(h.home.config_dir() + "/perfil"); },
     "strict profile: <dir>/perfil cannot be read", "strict"},
};

void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

class ProfileLine : public testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileLine, ShowsTheProfileAndWhoNeedsTheCompatibleOne) {
  const ProfileCase& c = GetParam();
  Home h;
  h.cert("12.cer", good_der());
  c.setup(h);
  std::string found = c.found;
  // Replaces the one "<dir>" each found string holds; 5 is the length of "<dir>".
  found.replace(found.find("<dir>"), 5, h.home.config_dir());
  const bool strict = std::string(c.profile) == "strict";
  const std::string needed =
      "OpenSSL through libp11's engine (openssl, curl, pkcs11: URIs), GnuTLS (gnutls-cli, "
      "p11tool, certtool), PKCS #11 URIs with the token's label and Java's RSASSA-PSS need the "
      "compatible profile: turn it on with `ombrelin compat on`";
  // What must appear below the profile line: who needs the compatible profile when strict, a
  // restart note when compat.
  const std::string below = strict ? needed : "keeps the profile it started with: restart it";

  const Output text = h.status();
  // A good 12.cer makes every profile case exit 0.
  EXPECT_EQ(text.status, 0);
  // The check line must end with the found text and be followed directly by a continuation line.
  const auto at = text.out.find("OK    " + found + "\n      | ");
  ASSERT_NE(at, std::string::npos) << text.out;
  // Searching from the profile line onward ties the note to that line, not to any earlier one.
  EXPECT_NE(text.out.find(below, at), std::string::npos) << text.out;

  const Output json = h.status({"--json"});
  EXPECT_EQ(json.status, 0);
  rapidjson::Document doc;
  ASSERT_FALSE(doc.Parse(json.out.c_str()).HasParseError()) << json.out;
  int profile_checks = 0;
  // Exactly one check may have the topic "profile", counted below.
  for (const auto& check : doc["checks"].GetArray()) {
    if (std::string(check["topic"].GetString()) != "profile") continue;
    ++profile_checks;
    EXPECT_STREQ(check["state"].GetString(), "OK");
    EXPECT_EQ(check["found"].GetString(), found);
    EXPECT_FALSE(check.HasMember("fix"));
    EXPECT_STREQ(check["fields"]["profile"].GetString(), c.profile);
    EXPECT_EQ(check["fields"]["file"].GetString(), h.home.config_dir() + "/perfil");
    // turn_on is present only with the strict profile.
    EXPECT_EQ(check["fields"].HasMember("turn_on"), strict);
    ASSERT_EQ(check["lines"].Size(), 1u);
    EXPECT_NE(std::string(check["lines"][0].GetString()).find(below), std::string::npos);
  }
  EXPECT_EQ(profile_checks, 1) << json.out;
}

INSTANTIATE_TEST_SUITE_P(Status, ProfileLine, testing::ValuesIn(kProfileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The profile is information too: without a certificate that can sign the
// status is 1 whichever profile is on.
TEST(Status, TheProfileNeverChangesTheExitStatus) {
  Home h;
  // The fresh Home has no certificate, so status is 1 with the default profile and stays 1 with
  // compat.
  EXPECT_EQ(h.status().status, 1);
  h.config("perfil", "compat\n");
  EXPECT_EQ(h.status().status, 1);
  EXPECT_TRUE(shows(h.status().out, "OK", "compatible profile ("));
}

// What the HOME holds: every path with its kind, size, permissions and
// modification time.
std::map<std::string, std::string> snapshot(const std::string& root) {
  // Maps each path to mode, size and modification time with nanoseconds, so rewriting a file with
  // the same bytes still shows; access time is left out, since reading a file may change it.
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat info;
    // lstat describes a symbolic link itself, not what it points to.
    lstat(entry.path().c_str(), &info);
    tree[entry.path()] = std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " +
                         std::to_string(info.st_mtim.tv_sec) + "." +
                         std::to_string(info.st_mtim.tv_nsec);
  }
  return tree;
}

// The module's own code, run by status, logs an invalid "ambiente" and a
// failed connection; status reports them and writes nothing, creates
// nothing.
TEST(Status, WritesNothing) {
  Home h;
  // The same troubles as in the report tests, so the run goes through the module code that would
  // log them.
  h.cert("12.cer", good_der());
  h.cert("3.cer", "x");
  h.config("ambiente", "9");
  write_file(h.home.log_path(), "earlier entry\n");
  std::vector<std::vector<std::string>> runs = {{}, {"--json"}};
#ifdef OMBRELIN_TEST_PKI
  enter_test_network();  // nothing listens there
  runs.push_back({"--online"});
#endif
  // Taken after the set-up, so only what status itself does is compared.
  const auto before = snapshot(h.home.home());
  for (const auto& args : runs) h.status(args);
  EXPECT_EQ(snapshot(h.home.home()), before);
  // The log keeps exactly its earlier entry: nothing from the invalid "ambiente", nor from the
  // failed connection when --online runs.
  EXPECT_EQ(h.home.log(), "earlier entry\n");

  // With no configuration directory, status must not create it or anything else.
  fs::remove_all(h.home.config_dir());
  const auto bare = snapshot(h.home.home());
  h.status();
  EXPECT_EQ(snapshot(h.home.home()), bare);
}

// p11-kit's module files, the user's own among them, are searched for one
// naming the module; registration lines never change the exit status.
TEST(Status, TellsWhetherP11KitLoadsTheModule) {
  Home h;
  // The module path exists but no p11-kit module file under this HOME names it, which is only a
  // WARN; OMBRELIN_MODULE is a string literal joined to the expected texts.
  const Output without = h.status({"--module", OMBRELIN_MODULE});
  EXPECT_TRUE(shows(without.out, "OK", "module " OMBRELIN_MODULE)) << without.out;
  EXPECT_TRUE(shows(without.out, "WARN", "p11-kit: no module file names " OMBRELIN_MODULE))
      << without.out;

  // The user's own p11-kit module directory under HOME.
  const std::string dir = h.home.home() + "/.config/pkcs11/modules";
  fs::create_directories(dir);
  // The "module:" line must name the same path passed with --module.
  write_file(dir + "/ombrelin.module", "# the token\nmodule: " OMBRELIN_MODULE "\n");
  const Output with = h.status({"--module", OMBRELIN_MODULE});
  EXPECT_TRUE(shows(with.out, "OK", "p11-kit: " + dir + "/ombrelin.module loads the module"))
      << with.out;
  // Registration lines are information: the exit status stays the same.
  EXPECT_EQ(with.status, without.status);

  const Output elsewhere = h.status({"--module", "/nonexistent/libombrelinp11.so"});
  EXPECT_TRUE(shows(elsewhere.out, "WARN", "no module at /nonexistent/libombrelinp11.so"))
      << elsewhere.out;
  EXPECT_EQ(elsewhere.status, without.status);
}

// The databases `register` finds, each as status finds it before and after
// `register` put the module in; status itself opens them read-only.
TEST(Status, TellsWhereTheModuleIsRegistered) {
  Home h;
  const std::string home = h.home.home();
  const std::string profile = home + "/.mozilla/firefox/ab12.default";
  fs::create_directories(profile);
  // certutil -N creates an empty NSS database, with no password, in the profile directory, so
  // status has a real database to read.
  ASSERT_EQ(std::system(("certutil -N -d sql:" + profile + " --empty-password").c_str()), 0);
  // Two profiles: "default" points at the database above, "gone" at a directory that does not
  // exist.
  write_file(home + "/.mozilla/firefox/profiles.ini",
             "[Profile0]\nName=default\nIsRelative=1\nPath=ab12.default\n\n"
             "[Profile1]\nName=gone\nIsRelative=1\nPath=gone.default\n");
  const std::vector<std::string> module = {"--module", OMBRELIN_MODULE};

  const auto before = snapshot(home);
  const Output unregistered = h.status(module);
  // Reading the databases must leave every file under HOME unchanged.
  EXPECT_EQ(snapshot(home), before);
  EXPECT_TRUE(shows(unregistered.out, "WARN",
                    "Firefox profile \"default\" (" + profile +
                        "): the module is not registered -- run `ombrelin register`"))
      << unregistered.out;
  EXPECT_TRUE(shows(unregistered.out, "WARN",
                    "Firefox profile \"gone\" (" + home +
                        "/.mozilla/firefox/gone.default): directory does not exist"))
      << unregistered.out;
  EXPECT_TRUE(shows(
      unregistered.out, "WARN",
      "(" + home + "/.pki/nssdb): the module is not registered (the database does not exist yet)"))
      << unregistered.out;
  // Status reports the missing ~/.pki database without creating it.
  EXPECT_FALSE(fs::exists(home + "/.pki"));

  // register runs with the same HOME, so it writes into the same databases status reads.
  const Output registering = run_command({"register", "--module", OMBRELIN_MODULE}, home);
  ASSERT_EQ(registering.status, 0) << registering.out << registering.err;
  const Output registered = h.status(module);
  EXPECT_TRUE(shows(registered.out, "OK",
                    "Firefox profile \"default\" (" + profile + "): the module is registered"))
      << registered.out;
  EXPECT_TRUE(shows(registered.out, "OK", "(" + home + "/.pki/nssdb): the module is registered"))
      << registered.out;
  // Registration never changes the exit status.
  EXPECT_EQ(registered.status, unregistered.status);
  EXPECT_EQ(registered.err, "");
}

TEST(Status, UsageErrorsAndHelp) {
  Home h;
  const Output bad = h.status({"--bogus"});
  // An unknown option gives exit status 2 and a message on standard error.
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("unknown option --bogus"), std::string::npos);
  const Output help = h.status({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--online"), std::string::npos);
}

#ifdef OMBRELIN_TEST_PKI

// --online against the test signing service in the test's own network:
// the selected environment's host and port, the module's anchors and
// host-name check, and the step that failed in plain words.
struct OnlineCase {
  const char* name;
  std::optional<std::string> certificate;  // the service's; nothing: no service
  // The TLS version the service speaks, "1.2" or "1.3".
  std::string tls;
  bool silent;  // the service accepts and never speaks
  const char* state;
  const char* part;
};

// No "ambiente" is written in these cases, so status connects to prod.ombrelin.test; each failing
// case names in words the step that failed.
const OnlineCase kOnlineCases[] = {
    {"ServiceAnswers", "server", "1.2", false, "OK",
     "connected to prod.ombrelin.test:" OMBRELIN_TEST_SERVICE_PORT
     " over TLSv1.2: server certificate \""},
    {"NothingListens", std::nullopt, "1.2", false, "FAIL",
     "connection to prod.ombrelin.test:" OMBRELIN_TEST_SERVICE_PORT
     " failed: the connection was refused: nothing listens there (\"Erro BIO_do_connect\")"},
    {"UnknownCa", "unknown-ca", "1.2", false, "FAIL", "the service's certificate is not trusted"},
    {"CertificateForAnotherHost", "other-host", "1.2", false, "FAIL",
     "the service's certificate does not name the host"},
    {"ExpiredCertificate", "expired", "1.2", false, "FAIL",
     "the service's certificate has expired"},
    {"ChainTooDeep", "deep", "1.2", false, "FAIL", "chain is longer than the four CA levels"},
    {"ServiceNeverAnswers", "server", "1.2", true, "FAIL",
     "the TLS handshake did not complete: no answer in time"},
    {"OnlyTls13", "server", "1.3", false, "FAIL", "the service does not speak TLS 1.2"},
};

void PrintTo(const OnlineCase& c, std::ostream* os) { *os << c.name; }

class Online : public testing::TestWithParam<OnlineCase> {};

TEST_P(Online, ReportsTheConnectionOrTheStepThatFailed) {
  const OnlineCase& c = GetParam();
  Home h;
  h.cert("12.cer", good_der());
  enter_test_network();
  // Left empty when the case has no service, so nothing listens; when present it lives until the
  // end of the test, after status has run.
  std::optional<SigningService> service;
  if (c.certificate) {
    ServiceOptions options;
    options.certificate = *c.certificate;
    options.tls = c.tls;
    options.silent = c.silent;
    service.emplace(options);
  }
  const Output run = h.status({"--online"});
  EXPECT_TRUE(shows(run.out, c.state, c.part)) << run.out;
  // The connection is information: the certificate decides the exit status.
  EXPECT_EQ(run.status, 0);
  if (service) {
    // Status only connects: the service must have recorded no request.
    EXPECT_TRUE(service->requests().empty());
  }
  // The online check writes nothing to the log, even when it fails.
  EXPECT_EQ(h.home.log(), "");
}

INSTANTIATE_TEST_SUITE_P(Status, Online, testing::ValuesIn(kOnlineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The environment "ambiente" selects is the one connected to.
TEST(StatusOnline, ConnectsToTheSelectedEnvironment) {
  Home h;
  // Environment 1 selects hom.ombrelin.test instead of the production host.
  h.config("ambiente", "1");
  enter_test_network();
  SigningService service;
  const Output run = h.status({"--online"});
  EXPECT_TRUE(shows(run.out, "OK", "connected to hom.ombrelin.test:" OMBRELIN_TEST_SERVICE_PORT))
      << run.out;
}

#endif

}  // namespace
