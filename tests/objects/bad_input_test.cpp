// Bad certificate files and a missing or unusable directory cost nothing
// but a return code: no crash, no hang, nothing written to the caller.
#include <openssl/err.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <random>

#include "objects_support.h"
#include "support/test_certs.h"

namespace {

using namespace testcerts;

enum class Make { kContent, kDirectory, kFifo, kDeviceLink };

struct BadFile {
  const char* what;
  Make make;
  std::string (*content)();  // made only in the process that runs the case
};

std::string random_bytes(size_t n) {
  std::mt19937 gen(4711);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen());
  return out;
}

std::string empty() { return std::string(); }

std::string truncated_by(size_t cut) {
  PKey key = make_rsa_key();
  const std::string der = to_der(make_cert({key.get()}).get());
  return der.substr(0, der.size() - cut);
}
std::string one_byte_short() { return truncated_by(1); }
std::string half_certificate() { return truncated_by(400); }
std::string random_4k() { return random_bytes(4096); }
std::string random_8m() { return random_bytes(8 << 20); }

// Claims a 2 GiB certificate, then ends after 4 MiB.
std::string huge_claim() {
  return std::string("\x30\x84\x7f\xff\xff\xff", 6) + std::string(4 << 20, '\x30');
}

std::string pem_certificate() {
  PKey key = make_rsa_key();
  return to_pem(make_cert({key.get()}).get());
}

// A certificate file that cannot be parsed: the attribute query answers
// CKR_DEVICE_ERROR, the name searches pass it by, and the listing still
// counts it.
class BadFiles : public ObjectsTest, public ::testing::WithParamInterface<BadFile> {};

void PrintTo(const BadFile& f, std::ostream* os) { *os << f.what; }

TEST_P(BadFiles, CostOnlyAReturnCode) {
  const BadFile& bad = GetParam();
  TestCert good = make_test_cert(make_rsa_key(), {nullptr, "2", {{"CN", "Good"}}});
  write_file(cert_path("2.cer"), good.der);
  const std::string path = cert_path("4.cer");
  const std::string content = bad.content ? bad.content() : std::string();
  switch (bad.make) {
    case Make::kContent: write_file(path, content); break;
    case Make::kDirectory: ASSERT_EQ(mkdir(path.c_str(), 0755), 0); break;
    case Make::kFifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
    case Make::kDeviceLink: std::filesystem::create_symlink("/dev/zero", path); break;
  }

  CK_ULONG cls = 77;
  CK_ATTRIBUTE entry = attr(CKA_CLASS, cls);
  ERR_put_error(ERR_LIB_USER, 0, ERR_R_PASSED_NULL_PARAMETER, "earlier.c", 1);
  for (CK_OBJECT_HANDLE handle : {CK_OBJECT_HANDLE{4}, kKey + 4}) {
    EXPECT_EQ(m->C_GetAttributeValue(1, handle, &entry, 1), CKR_DEVICE_ERROR);
    EXPECT_EQ(cls, 77u);
  }
  // The failed parse leaves the thread's OpenSSL error queue as it was.
  const char* file = nullptr;
  int line = 0;
  EXPECT_EQ(ERR_GET_LIB(ERR_get_error_all(&file, &line, nullptr, nullptr, nullptr)), ERR_LIB_USER);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(ERR_peek_error(), 0u);

  std::vector<CK_ULONG> listed;
  for (const std::string& name : readdir_names(home.cert_dir())) {
    if (name != "." && name != "..") listed.push_back(std::stoul(name));
  }
  EXPECT_EQ(search(m, {}), handles_of(listed, true, true));
  const std::string subject = name_der(X509_get_subject_name(good.cert.get()));
  const std::string issuer = subject;
  EXPECT_EQ(search(m, {attr_bytes(CKA_SUBJECT, subject)}),
            (std::vector<CK_OBJECT_HANDLE>{2, kKey + 2}));
  EXPECT_EQ(search(m, {attr_bytes(CKA_ISSUER, issuer)}),
            (std::vector<CK_OBJECT_HANDLE>{2, kKey + 2}));
  // The value search compares bytes, not certificates.
  if (bad.make == Make::kContent && !content.empty()) {
    EXPECT_EQ(search(m, {attr_bytes(CKA_VALUE, content)}), std::vector<CK_OBJECT_HANDLE>{4});
  }
  const std::string nothing(1, '\0');
  EXPECT_EQ(search(m, {attr_bytes(CKA_VALUE, nothing)}), std::vector<CK_OBJECT_HANDLE>{});
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BadFiles,
    ::testing::Values(BadFile{"empty", Make::kContent, empty},
                      BadFile{"one byte short", Make::kContent, one_byte_short},
                      BadFile{"half a certificate", Make::kContent, half_certificate},
                      BadFile{"random bytes", Make::kContent, random_4k},
                      BadFile{"large random file", Make::kContent, random_8m},
                      BadFile{"header claiming 2 GiB", Make::kContent, huge_claim},
                      BadFile{"PEM", Make::kContent, pem_certificate},
                      BadFile{"directory", Make::kDirectory, nullptr},
                      BadFile{"FIFO without a writer", Make::kFifo, nullptr},
                      BadFile{"link to a device", Make::kDeviceLink, nullptr}),
    [](const auto& info) { return "kind" + std::to_string(info.index); });

// Where there is no directory to list, a search finds nothing but still
// succeeds; an identifier needs no directory.
using Directory = ObjectsTest;

TEST_F(Directory, NoUsableDirectory) {
  TestCert good = make_test_cert(make_rsa_key(), {nullptr, "2", {{"CN", "Good"}}});
  write_file(cert_path("2.cer"), good.der);
  const CK_ULONG id = 2;
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  const std::string cert_dir = home.cert_dir();
  const Case cases[] = {
      {"HOME unset", [] { unsetenv("HOME"); }},
      {"HOME elsewhere", [&] { setenv("HOME", (home.home() + "/nowhere").c_str(), 1); }},
      {"directory missing", [&] { std::filesystem::remove_all(cert_dir); }},
      {"a file in its place", [&] { write_file(cert_dir, "x"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    EXPECT_EQ(search(m, {}), std::vector<CK_OBJECT_HANDLE>{});
    EXPECT_EQ(search(m, {attr(CKA_ID, id)}), std::vector<CK_OBJECT_HANDLE>{2});
    CK_RV rv;
    get_attribute(m, 2, CKA_ID, rv);
    EXPECT_EQ(rv, CKR_DEVICE_ERROR);
    setenv("HOME", home.home().c_str(), 1);
  }
}

// HOME is joined as it is: a trailing slash makes a double slash, which
// names the same directory.
TEST_F(Directory, HomeWithTrailingSlash) {
  TestCert good = make_test_cert(make_rsa_key(), {nullptr, "2", {{"CN", "Good"}}});
  write_file(cert_path("2.cer"), good.der);
  setenv("HOME", (home.home() + "/").c_str(), 1);
  EXPECT_EQ(search(m, {}), (std::vector<CK_OBJECT_HANDLE>{2, kKey + 2}));
  CK_RV rv;
  EXPECT_EQ(get_attribute(m, 2, CKA_LABEL, rv), "(2) Good");
  setenv("HOME", home.home().c_str(), 1);
}

}  // namespace
