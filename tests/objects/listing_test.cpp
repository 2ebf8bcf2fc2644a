// Which directory entries count as certificate files, under which number,
// in which order, and which of the objects they list can be read.
#include <sys/stat.h>

#include <map>
#include <optional>

#include "objects_support.h"
#include "support/test_certs.h"

namespace {

using namespace testcerts;

enum class Kind { kCert12, kCert7, kPem, kDirectory, kText };

struct Entry {
  const char* name;
  Kind kind;
  std::optional<CK_ULONG> listed_as;  // nothing: the entry does not count
};

// Every listed number is read back from its canonical file N.cer: cert.cer
// lists as 0 (no 0.cer), 007.cer as 7 (read from 7.cer).
const Entry kEntries[] = {
    {"12.cer", Kind::kCert12, 12},
    {"12.cer.bak", Kind::kCert12, 12},
    {"12.cert", Kind::kCert12, 12},
    {"7.cer", Kind::kCert7, 7},
    {"007.cer", Kind::kCert7, 7},
    {"cert.cer", Kind::kCert12, 0},
    {" 8.cer", Kind::kText, 8},
    {"+9.cer", Kind::kText, 9},
    {"3.cer", Kind::kPem, 3},
    {"5.cer", Kind::kDirectory, 5},
    {"2147483647.cer", Kind::kText, 2147483647},
    {"12.crt", Kind::kCert12, std::nullopt},
    {"12.pem", Kind::kCert12, std::nullopt},
    {"12", Kind::kCert12, std::nullopt},
    {"-4.cer", Kind::kText, std::nullopt},
    {"2147483648.cer", Kind::kText, std::nullopt},
    {"99999999999999999999999.cer", Kind::kText, std::nullopt},
};

class Listing : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    TestCert twelve = make_test_cert(make_rsa_key(), {nullptr, "C", {{"CN", "Twelve"}}});
    Cert seven = make_cert({twelve.key.get(), "7", {{"CN", "Seven"}}});
    for (const Entry& e : kEntries) {
      const std::string path = cert_path(e.name);
      switch (e.kind) {
        case Kind::kCert12: write_file(path, twelve.der); break;
        case Kind::kCert7: write_file(path, to_der(seven.get())); break;
        case Kind::kPem: write_file(path, to_pem(seven.get())); break;
        case Kind::kDirectory: ASSERT_EQ(mkdir(path.c_str(), 0755), 0); break;
        case Kind::kText: write_file(path, "not a certificate"); break;
      }
    }
  }

  // The listed numbers in the order readdir returns the entries.
  std::vector<CK_ULONG> expected_numbers() const {
    std::map<std::string, std::optional<CK_ULONG>> rule;
    for (const Entry& e : kEntries) rule[e.name] = e.listed_as;
    std::vector<CK_ULONG> numbers;
    for (const std::string& name : readdir_names(home.cert_dir())) {
      if (name == "." || name == "..") continue;
      EXPECT_TRUE(rule.count(name)) << name;
      if (rule[name]) numbers.push_back(*rule[name]);
    }
    return numbers;
  }
};

TEST_F(Listing, DirectoryOrderAndNumbers) {
  const std::vector<CK_ULONG> numbers = expected_numbers();
  const CK_OBJECT_CLASS cert = CKO_CERTIFICATE, key = CKO_PRIVATE_KEY;
  EXPECT_EQ(search(m, {}), handles_of(numbers, true, true));
  EXPECT_EQ(search(m, {attr(CKA_CLASS, cert)}), handles_of(numbers, true, false));
  EXPECT_EQ(search(m, {attr(CKA_CLASS, key)}), handles_of(numbers, false, true));
}

// Listed objects resolve by number alone: only 12 and 7 have a readable
// canonical file.
TEST_F(Listing, ListedObjectsReadFromCanonicalFile) {
  const std::map<CK_ULONG, CK_RV> kRead = {
      {12, CKR_OK}, {7, CKR_OK},           {0, CKR_DEVICE_ERROR}, {8, CKR_DEVICE_ERROR},
      {9, CKR_DEVICE_ERROR}, {3, CKR_DEVICE_ERROR}, {5, CKR_DEVICE_ERROR},
      {2147483647, CKR_DEVICE_ERROR}};
  for (CK_OBJECT_HANDLE handle : search(m, {})) {
    const CK_ULONG number = handle >= kKey ? handle - kKey : handle;
    SCOPED_TRACE(handle);
    ASSERT_TRUE(kRead.count(number));
    CK_RV rv;
    const std::string id = get_attribute(m, handle, CKA_ID, rv);
    EXPECT_EQ(rv, kRead.at(number));
    if (rv == CKR_OK) {
      EXPECT_EQ(id, std::string(reinterpret_cast<const char*>(&number), 8));
    }
  }
  CK_RV rv;
  EXPECT_EQ(get_attribute(m, 7, CKA_LABEL, rv), "(7) Seven");
  EXPECT_EQ(get_attribute(m, kKey + 12, CKA_LABEL, rv), "(12) Twelve");
}

}  // namespace
