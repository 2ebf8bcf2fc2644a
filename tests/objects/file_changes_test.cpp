// Certificate files that change between two calls: every call must answer
// from the file as it is then, however the change was made and however
// soon after the previous call, also when the file's times stay the same
// and when there are more files than the module keeps parsed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "objects_support.h"
#include "one_second_fs.h"
#include "support/test_certs.h"

namespace {

using namespace testcerts;

// Three certificates of exactly the same size, each with a key of its own.
enum Content { kNone = -1, kA = 0, kB = 1, kC = 2 };
constexpr int kContents = 3;
// Each content also lies, never changed, in a reference file whose
// answers the changed files' answers are compared with.
constexpr CK_ULONG kReference = 100;

const CK_ATTRIBUTE_TYPE kCertAttributes[] = {CKA_VALUE,   CKA_LABEL,         CKA_ISSUER,
                                             CKA_SUBJECT, CKA_SERIAL_NUMBER, CKA_MODULUS};
const CK_ATTRIBUTE_TYPE kKeyAttributes[] = {CKA_LABEL, CKA_ISSUER, CKA_SUBJECT, CKA_MODULUS};

struct Answers {
  CK_RV rv;
  std::vector<std::string> values;
  bool operator==(const Answers& o) const { return rv == o.rv && values == o.values; }
};

std::ostream& operator<<(std::ostream& os, const Answers& a) {
  os << "rv " << a.rv << ", values";
  for (const std::string& v : a.values) os << " [" << v.size() << " bytes]";
  return os;
}

// Every listed attribute in one template, lengths first, then values.
template <size_t N>
Answers read_object(Module& m, CK_OBJECT_HANDLE handle, const CK_ATTRIBUTE_TYPE (&types)[N]) {
  std::vector<CK_ATTRIBUTE> tmpl;
  for (CK_ATTRIBUTE_TYPE type : types) tmpl.push_back({type, nullptr, 0});
  Answers out{m->C_GetAttributeValue(1, handle, tmpl.data(), tmpl.size()), {}};
  if (out.rv != CKR_OK) return out;
  out.values.reserve(N);
  for (CK_ATTRIBUTE& entry : tmpl) {
    out.values.emplace_back(entry.ulValueLen, '\0');
    entry.pValue = out.values.back().data();
  }
  out.rv = m->C_GetAttributeValue(1, handle, tmpl.data(), tmpl.size());
  return out;
}

struct Stamp {
  ino_t inode;
  off_t size;
  timespec modified, changed;
  bool operator==(const Stamp& o) const {
    return inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

Stamp stamp_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return {info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

void put_times_back(const std::string& path, const struct stat& before) {
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A change to the first of two files of a case (and, for a swap, to the
// second), made by the means a user or a tool would use.
struct Files {
  std::string first, second;
  const std::string* der;  // the three contents
};

struct Change {
  const char* what;
  // Same inode, same size: on a one-second file system made within the
  // second of the previous write, the file's whole stamp stays the same.
  bool keeps_stamp;
  void (*apply)(const Files&);
  Content first_after, second_after;
};

const Change kChanges[] = {
    {"rewritten in place", true, [](const Files& f) { write_file(f.first, f.der[kC]); }, kC, kB},
    {"rewritten in place, times put back", true,
     [](const Files& f) {
       struct stat before {};
       ASSERT_EQ(stat(f.first.c_str(), &before), 0);
       write_file(f.first, f.der[kC]);
       put_times_back(f.first, before);
     },
     kC, kB},
    {"replaced by rename, times put back", false,
     [](const Files& f) {
       struct stat before {};
       ASSERT_EQ(stat(f.first.c_str(), &before), 0);
       write_file(f.first + ".new", f.der[kC]);
       put_times_back(f.first + ".new", before);
       ASSERT_EQ(rename((f.first + ".new").c_str(), f.first.c_str()), 0);
     },
     kC, kB},
    {"removed", false, [](const Files& f) { ASSERT_EQ(unlink(f.first.c_str()), 0); }, kNone, kB},
    {"swapped by rename", false,
     [](const Files& f) {
       const std::string tmp = f.first + ".swap";
       ASSERT_EQ(rename(f.first.c_str(), tmp.c_str()), 0);
       ASSERT_EQ(rename(f.second.c_str(), f.first.c_str()), 0);
       ASSERT_EQ(rename(tmp.c_str(), f.second.c_str()), 0);
     },
     kB, kA},
    {"emptied", false, [](const Files& f) { write_file(f.first, ""); }, kNone, kB},
    {"replaced by a directory", false,
     [](const Files& f) {
       ASSERT_EQ(unlink(f.first.c_str()), 0);
       ASSERT_EQ(mkdir(f.first.c_str(), 0755), 0);
     },
     kNone, kB},
};
constexpr size_t kCaseCount = sizeof kChanges / sizeof kChanges[0];

CK_ULONG first_of(size_t index) { return 10 * (index + 1) + 1; }
CK_ULONG second_of(size_t index) { return 10 * (index + 1) + 2; }

enum class Place { kUsual, kOneSecond };

class FileChanges : public ::testing::TestWithParam<Place> {
 protected:
  void SetUp() override {
    if (GetParam() == Place::kOneSecond) {
      coarse_ = std::make_unique<OneSecondFs>();
      if (coarse_->mount_point().empty()) GTEST_SKIP() << coarse_->why();
      const char* tmpdir = std::getenv("TMPDIR");
      if (tmpdir != nullptr) old_tmpdir_ = tmpdir;
      setenv("TMPDIR", coarse_->mount_point().c_str(), 1);
    }
    home_ = std::make_unique<TempHome>();
    m.initialize();
    m.open_session();
    const char* names[kContents] = {"Titular A", "Titular B", "Titular C"};
    const char* serials[kContents] = {"A1", "B1", "C1"};
    for (int i = 0; i < kContents; ++i) {
      PKey key = make_rsa_key();
      Cert cert = make_cert({key.get(), serials[i], {{"O", "Changes"}, {"CN", names[i]}}});
      der_[i] = to_der(cert.get());
      issuer_[i] = name_der(X509_get_issuer_name(cert.get()));
      put(kReference + i, static_cast<Content>(i));
    }
    ASSERT_EQ(der_[kA].size(), der_[kB].size());
    ASSERT_EQ(der_[kA].size(), der_[kC].size());
  }

  void TearDown() override {
    home_.reset();
    if (GetParam() == Place::kOneSecond) {
      if (old_tmpdir_.empty()) {
        unsetenv("TMPDIR");
      } else {
        setenv("TMPDIR", old_tmpdir_.c_str(), 1);
      }
    }
  }

  std::string path(CK_ULONG number) const {
    return home_->cert_dir() + "/" + std::to_string(number) + ".cer";
  }
  Files files(size_t index) const { return {path(first_of(index)), path(second_of(index)), der_}; }

  void put(CK_ULONG number, Content content) {
    write_file(path(number), der_[content]);
    held_[number] = content;
  }

  // Reads both objects of the number, as an application listing it would.
  void read(CK_ULONG number) {
    read_object(m, number, kCertAttributes);
    read_object(m, kKey + number, kKeyAttributes);
  }

  void expect_holds(CK_ULONG number, Content content) {
    SCOPED_TRACE("certificate " + std::to_string(number));
    for (bool key : {false, true}) {
      SCOPED_TRACE(key ? "key object" : "certificate object");
      const CK_OBJECT_HANDLE handle = (key ? kKey : 0) + number;
      const Answers got =
          key ? read_object(m, handle, kKeyAttributes) : read_object(m, handle, kCertAttributes);
      if (content == kNone) {
        EXPECT_EQ(got.rv, CKR_DEVICE_ERROR);
        continue;
      }
      const CK_OBJECT_HANDLE reference = (key ? kKey : 0) + kReference + content;
      EXPECT_EQ(got, key ? read_object(m, reference, kKeyAttributes)
                         : read_object(m, reference, kCertAttributes));
    }
  }

  // An issuer search finds exactly the files that hold that issuer now.
  void expect_issuer_searches() {
    const CK_OBJECT_CLASS cert = CKO_CERTIFICATE;
    for (int i = 0; i < kContents; ++i) {
      SCOPED_TRACE("issuer of content " + std::to_string(i));
      std::set<CK_OBJECT_HANDLE> expected;
      for (const auto& [number, content] : held_) {
        if (content == i) expected.insert(number);
      }
      const std::vector<CK_OBJECT_HANDLE> found =
          search(m, {attr(CKA_CLASS, cert), attr_bytes(CKA_ISSUER, issuer_[i])});
      EXPECT_EQ(std::set<CK_OBJECT_HANDLE>(found.begin(), found.end()), expected);
    }
  }

  void apply(size_t index) {
    const Change& change = kChanges[index];
    change.apply(files(index));
    held_[first_of(index)] = change.first_after;
    held_[second_of(index)] = change.second_after;
  }

  void expect_case(size_t index) {
    SCOPED_TRACE(kChanges[index].what);
    expect_holds(first_of(index), kChanges[index].first_after);
    expect_holds(second_of(index), kChanges[index].second_after);
  }

  std::unique_ptr<OneSecondFs> coarse_;  // outlives the HOME inside it
  std::unique_ptr<TempHome> home_;
  std::string old_tmpdir_;
  Module m;
  std::string der_[kContents];
  std::string issuer_[kContents];
  std::map<CK_ULONG, Content> held_;  // what each file holds now
};

// Changed right after the module read the files. On the one-second file
// system the changes in place leave every part of the stamp as it was, so
// only the content can tell; a change that crossed into the next second
// is made again.
TEST_P(FileChanges, RightAfterARead) {
  for (size_t index = 0; index < kCaseCount; ++index) {
    const Change& change = kChanges[index];
    SCOPED_TRACE(change.what);
    bool same_stamp = false;
    for (int attempt = 0; attempt < 5 && !same_stamp; ++attempt) {
      put(first_of(index), kA);
      put(second_of(index), kB);
      read(first_of(index));
      read(second_of(index));
      const Stamp before = stamp_of(path(first_of(index)));
      apply(index);
      if (!change.keeps_stamp || GetParam() == Place::kUsual) break;
      same_stamp = stamp_of(path(first_of(index))) == before;
    }
    if (change.keeps_stamp && GetParam() == Place::kOneSecond) {
      ASSERT_TRUE(same_stamp) << "the change in place never kept the file's stamp";
    }
    expect_case(index);
    expect_issuer_searches();
  }
}

// Changed once the module has had the files long enough to trust their
// stamps.
TEST_P(FileChanges, LongAfterTheFirstRead) {
  for (size_t index = 0; index < kCaseCount; ++index) {
    put(first_of(index), kA);
    put(second_of(index), kB);
    read(first_of(index));
    read(second_of(index));
  }
  // Past the window in which a stamp is not trusted, plus a second of file
  // time granularity.
  std::this_thread::sleep_for(std::chrono::milliseconds(OMBRELIN_CERT_RACY_WINDOW_MS + 1200));
  for (size_t index = 0; index < kCaseCount; ++index) {
    read(first_of(index));
    read(second_of(index));
  }
  for (size_t index = 0; index < kCaseCount; ++index) apply(index);
  for (size_t index = 0; index < kCaseCount; ++index) expect_case(index);
  expect_issuer_searches();
  // What was removed is no longer listed; the directory still is.
  const CK_OBJECT_CLASS cert = CKO_CERTIFICATE;
  std::set<CK_OBJECT_HANDLE> present;
  for (const auto& [number, content] : held_) {
    struct stat info {};
    if (stat(path(number).c_str(), &info) == 0) present.insert(number);
  }
  const std::vector<CK_OBJECT_HANDLE> listed = search(m, {attr(CKA_CLASS, cert)});
  EXPECT_EQ(std::set<CK_OBJECT_HANDLE>(listed.begin(), listed.end()), present);
  EXPECT_EQ(listed.size(), present.size());
}

INSTANTIATE_TEST_SUITE_P(Places, FileChanges, ::testing::Values(Place::kUsual, Place::kOneSecond),
                         [](const auto& info) {
                           return info.param == Place::kUsual ? "UsualFileSystem"
                                                              : "OneSecondFileSystem";
                         });

// More certificates than the module keeps: each read in turn, twice over
// (so that each is dropped before it is read again), then one dropped long
// ago and one just read are both rewritten in place.
using Cache = ObjectsTest;

TEST_F(Cache, MoreCertificatesThanItHolds) {
  const CK_ULONG count = OMBRELIN_CERT_CACHE_ENTRIES + 4;
  PKey key = make_rsa_key();
  auto der = [&](CK_ULONG n, const std::string& name) {
    return to_der(make_cert({key.get(), "1", {{"CN", name + std::to_string(n)}}}).get());
  };
  for (CK_ULONG n = 1; n <= count; ++n) {
    write_file(cert_path(std::to_string(n) + ".cer"), der(n, "Titular "));
  }
  auto expect_label = [&](CK_ULONG n, const std::string& name) {
    CK_RV rv;
    EXPECT_EQ(get_attribute(m, kKey + n, CKA_LABEL, rv), "(1) " + name + std::to_string(n)) << n;
  };
  for (int round = 0; round < 2; ++round) {
    for (CK_ULONG n = 1; n <= count; ++n) expect_label(n, "Titular ");
  }
  write_file(cert_path("1.cer"), der(1, "Renamed "));
  write_file(cert_path(std::to_string(count) + ".cer"), der(count, "Renamed "));
  expect_label(1, "Renamed ");
  expect_label(count, "Renamed ");
  expect_label(2, "Titular ");

  Cert second = make_cert({key.get(), "1", {{"CN", "Titular 2"}}});
  const std::string issuer = name_der(X509_get_issuer_name(second.get()));
  EXPECT_EQ(search(m, {attr_bytes(CKA_ISSUER, issuer)}), handles_of({2}, true, true));
}

// A file that appears is read at the next call, and a new HOME is a new
// directory, whatever was read from the old one under the same number.
TEST_F(Cache, FollowsNewFilesAndHome) {
  CK_RV rv;
  get_attribute(m, 7, CKA_LABEL, rv);
  EXPECT_EQ(rv, CKR_DEVICE_ERROR);
  write_file(cert_path("7.cer"),
             make_test_cert(make_rsa_key(), {nullptr, "7", {{"CN", "Old"}}}).der);
  EXPECT_EQ(get_attribute(m, 7, CKA_LABEL, rv), "(7) Old");
  {
    TempHome other;
    write_file(other.cert_dir() + "/7.cer",
               make_test_cert(make_rsa_key(), {nullptr, "7", {{"CN", "New"}}}).der);
    EXPECT_EQ(get_attribute(m, 7, CKA_LABEL, rv), "(7) New");
  }
  EXPECT_EQ(get_attribute(m, 7, CKA_LABEL, rv), "(7) Old");
}

// A file too large to be kept whole is answered all the same, and a
// same-size replacement right away is seen.
TEST_F(Cache, FileTooLargeToKeep) {
  const std::string trailing(3 << 20, '\x7e');
  struct Version {
    TestCert cert;
    std::string label;
  };
  const Version versions[] = {
      {make_test_cert(make_rsa_key(), {nullptr, "A1", {{"CN", "Grande A"}}}), "(161) Grande A"},
      {make_test_cert(make_rsa_key(), {nullptr, "B1", {{"CN", "Grande B"}}}), "(177) Grande B"},
  };
  ASSERT_EQ(versions[0].cert.der.size(), versions[1].cert.der.size());
  for (const Version& v : versions) {
    SCOPED_TRACE(v.label);
    write_file(cert_path("9.cer"), v.cert.der + trailing);
    CK_RV rv;
    EXPECT_EQ(get_attribute(m, 9, CKA_VALUE, rv), v.cert.der + trailing);
    EXPECT_EQ(rv, CKR_OK);
    EXPECT_EQ(get_attribute(m, kKey + 9, CKA_LABEL, rv), v.label);
  }
}

}  // namespace
