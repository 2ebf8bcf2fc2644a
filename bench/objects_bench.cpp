// Listing a token of 1,000 certificates (and their 1,000 keys), the module
// next to SoftHSM2 holding the same certificates and keys, in the same run,
// and next to the floor: reading and parsing each certificate file once.
// The module is loaded twice, from two copies of the library, so that one
// process holds it in each answer profile: "ombrelin" initialized with the
// strict profile, "ombrelin-compat" with the compatible one. SoftHSM2
// holds the objects twice too, in two tokens: "softhsm2" as the strict
// profile shows them, "softhsm2-pub" as the compatible one does, its
// public keys included.
//
// Workloads, each run against the module and SoftHSM2:
//   NssListing     what NSS reads when it lists a token: every certificate's
//                  class, type, ID, value, issuer, serial, subject and label,
//                  and every key's type, ID, label and modulus, one attribute
//                  a call, first its length, then its value (in both
//                  profiles);
//   NssListingWithPublicKeys  the same and every public key's type, ID,
//                  label, modulus and public exponent (the compatible
//                  profile);
//   EmptySearch    an empty template, all 2,000 handles in one call, and
//                  one handle a call as pkcs11-tool and libp11 ask;
//   IssuerSearch   certificates of one issuer (the certificate the module
//                  lists last);
//   LoadAndInitialize  dlopen, C_GetFunctionList and C_Initialize in a fresh
//                  process.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <dlfcn.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cert_set.h"
#include "pkcs11/cryptoki.h"
#include "softhsm_token.h"
#include "support/temp_home.h"

namespace {

using namespace bench;

void check(CK_RV rv, const char* what) {
  if (rv != CKR_OK) throw std::runtime_error(std::string(what) + " failed: " + std::to_string(rv));
}

struct Token {
  const char* name;
  const char* module_path;
  CK_FUNCTION_LIST* f;
  CK_SESSION_HANDLE session;
};

std::vector<CK_OBJECT_HANDLE> find(const Token& t, std::vector<CK_ATTRIBUTE> tmpl, CK_ULONG page) {
  std::vector<CK_OBJECT_HANDLE> found(2 * kCertificates + page);
  CK_ULONG total = 0, got = 0;
  CK_ATTRIBUTE none{};
  check(t.f->C_FindObjectsInit(t.session, tmpl.empty() ? &none : tmpl.data(), tmpl.size()),
        "C_FindObjectsInit");
  do {
    check(t.f->C_FindObjects(t.session, found.data() + total, page, &got), "C_FindObjects");
    total += got;
  } while (got != 0 && total + page <= found.size());
  check(t.f->C_FindObjectsFinal(t.session), "C_FindObjectsFinal");
  found.resize(total);
  return found;
}

template <class T>
CK_ATTRIBUTE attr(CK_ATTRIBUTE_TYPE type, const T& value) {
  return {type, const_cast<T*>(&value), sizeof value};
}

const CK_OBJECT_CLASS kCertClass = CKO_CERTIFICATE;
const CK_OBJECT_CLASS kKeyClass = CKO_PRIVATE_KEY;
const CK_OBJECT_CLASS kPublicKeyClass = CKO_PUBLIC_KEY;
const CK_ATTRIBUTE_TYPE kCertAttributes[] = {
    CKA_CLASS,  CKA_CERTIFICATE_TYPE, CKA_ID,      CKA_VALUE,
    CKA_ISSUER, CKA_SERIAL_NUMBER,    CKA_SUBJECT, CKA_LABEL};
const CK_ATTRIBUTE_TYPE kKeyAttributes[] = {CKA_KEY_TYPE, CKA_ID, CKA_LABEL, CKA_MODULUS};
const CK_ATTRIBUTE_TYPE kPublicKeyAttributes[] = {CKA_KEY_TYPE, CKA_ID, CKA_LABEL, CKA_MODULUS,
                                                  CKA_PUBLIC_EXPONENT};

// One attribute the way NSS reads it: its length, then its value into a
// buffer of that length.
CK_ULONG read_attribute(const Token& t, CK_OBJECT_HANDLE handle, CK_ATTRIBUTE_TYPE type,
                        std::vector<unsigned char>& buffer) {
  CK_ATTRIBUTE entry{type, nullptr, 0};
  check(t.f->C_GetAttributeValue(t.session, handle, &entry, 1), "length");
  if (entry.ulValueLen > buffer.size()) buffer.resize(entry.ulValueLen);
  entry.pValue = buffer.data();
  check(t.f->C_GetAttributeValue(t.session, handle, &entry, 1), "value");
  return entry.ulValueLen;
}

// The listing, with every value read, by CKA_ID: one row per certificate
// (its values, then its key's).
using Listing = std::map<std::string, std::vector<std::string>>;

template <size_t N>
void list_class(const Token& t, const CK_OBJECT_CLASS& object_class,
                const CK_ATTRIBUTE_TYPE (&types)[N], Listing* out) {
  std::vector<unsigned char> buffer(4096);
  const std::vector<CK_OBJECT_HANDLE> handles = find(t, {attr(CKA_CLASS, object_class)}, 64);
  if (handles.size() != kCertificates)
    throw std::runtime_error(std::string(t.name) + ": wrong count");
  for (CK_OBJECT_HANDLE handle : handles) {
    std::vector<std::string> values;
    for (CK_ATTRIBUTE_TYPE type : types) {
      const CK_ULONG len = read_attribute(t, handle, type, buffer);
      if (out != nullptr) values.emplace_back(reinterpret_cast<char*>(buffer.data()), len);
    }
    benchmark::DoNotOptimize(buffer.data());
    if (out != nullptr) {
      std::vector<std::string>& row = (*out)[values[object_class == kCertClass ? 2 : 1]];
      row.insert(row.end(), values.begin(), values.end());
    }
  }
}

// Where two listings part: the first row and value (in the order read)
// that differ, for the message of a failed comparison.
std::string first_difference(const Listing& ours, const Listing& theirs) {
  if (ours.size() != theirs.size())
    return std::to_string(ours.size()) + " rows against " + std::to_string(theirs.size());
  for (auto a = ours.begin(), b = theirs.begin(); a != ours.end(); ++a, ++b) {
    if (a->first != b->first) return "rows of different IDs";
    const auto& x = a->second;
    const auto& y = b->second;
    for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
      if (i >= x.size() || i >= y.size() || x[i] != y[i])
        return "value " + std::to_string(i) + " of a row: " +
               (i < x.size() ? std::to_string(x[i].size()) + " bytes" : "none") + " against " +
               (i < y.size() ? std::to_string(y[i].size()) + " bytes" : "none");
    }
  }
  return "none";
}

void nss_listing(const Token& t, Listing* out = nullptr) {
  list_class(t, kCertClass, kCertAttributes, out);
  list_class(t, kKeyClass, kKeyAttributes, out);
}

void nss_listing_with_public_keys(const Token& t, Listing* out = nullptr) {
  nss_listing(t, out);
  list_class(t, kPublicKeyClass, kPublicKeyAttributes, out);
}

// The floor: reading and d2i_X509-parsing the 1,000 files once.
void read_and_parse(const std::string& dir) {
  for (int n = 1; n <= kCertificates; ++n) {
    const std::string der = read_file(dir + "/" + std::to_string(n) + ".cer");
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (cert == nullptr) throw std::runtime_error("parse failed");
    X509_free(cert);
  }
}

// Nanoseconds a fresh process took to load the module and initialize it.
double load_seconds(const char* module_path) {
  const std::string command = std::string(LOAD_PROBE_PATH) + " " + module_path;
  FILE* probe = popen(command.c_str(), "r");
  if (probe == nullptr) throw std::runtime_error("popen");
  long long ns = -1;
  const int read = std::fscanf(probe, "%lld", &ns);
  if (pclose(probe) != 0 || read != 1) throw std::runtime_error("load probe failed");
  return static_cast<double>(ns) * 1e-9;
}

Token open_ombrelin(const char* name, const char* path) {
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) throw std::runtime_error(dlerror());
  auto get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(module, "C_GetFunctionList"));
  Token t{name, path, nullptr, 0};
  check(get(&t.f), "C_GetFunctionList");
  check(t.f->C_Initialize(nullptr), "C_Initialize");
  check(t.f->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &t.session), "C_OpenSession");
  return t;
}

// The profile is the process's, settled at C_Initialize from the user's
// "perfil" file: a second copy of the library is a second module with
// state of its own, initialized while the file turns the compatible
// profile on. The file is removed again, so that every other load (the
// load probe's among them) is strict.
Token open_compat_ombrelin(const TempHome& home) {
  static const std::string copy = home.home() + "/libombrelinp11-compat.so";
  std::filesystem::copy_file(OMBRELIN_MODULE_PATH, copy);
  const std::string perfil = home.config_dir() + "/perfil";
  write_file(perfil, "compat\n");
  const Token t = open_ombrelin("ombrelin-compat", copy.c_str());
  std::filesystem::remove(perfil);
  // Blank-padded text fields are the compatible profile's mark.
  CK_TOKEN_INFO info;
  check(t.f->C_GetTokenInfo(1, &info), "C_GetTokenInfo");
  if (info.label[sizeof info.label - 1] != ' ')
    throw std::runtime_error("the second copy of the module did not take the compatible profile");
  return t;
}

// How many objects of the class the token lists.
std::size_t count_of(const Token& t, const CK_OBJECT_CLASS& object_class) {
  return find(t, {attr(CKA_CLASS, object_class)}, 64).size();
}

// The number of the certificate file readdir returns last.
int last_listed(const std::string& dir) {
  int last = 0;
  DIR* stream = opendir(dir.c_str());
  while (const dirent* entry = readdir(stream)) {
    if (entry->d_name[0] != '.') last = std::atoi(entry->d_name);
  }
  closedir(stream);
  return last;
}

std::string issuer_of(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  unsigned char* out = nullptr;
  const int len = i2d_X509_NAME(X509_get_issuer_name(cert), &out);
  std::string issuer(reinterpret_cast<char*>(out), len);
  OPENSSL_free(out);
  X509_free(cert);
  return issuer;
}

void BM_NssListing(benchmark::State& state, Token t) {
  for (auto _ : state) nss_listing(t);
}

void BM_NssListingWithPublicKeys(benchmark::State& state, Token t) {
  for (auto _ : state) nss_listing_with_public_keys(t);
}

void BM_EmptySearch(benchmark::State& state, Token t, CK_ULONG page) {
  for (auto _ : state) {
    if (find(t, {}, page).size() != 2 * kCertificates) state.SkipWithError("wrong count");
  }
}

void BM_IssuerSearch(benchmark::State& state, Token t, std::string issuer) {
  CK_ATTRIBUTE by_issuer{CKA_ISSUER, issuer.data(), issuer.size()};
  for (auto _ : state) {
    if (find(t, {attr(CKA_CLASS, kCertClass), by_issuer}, 64).size() != 1)
      state.SkipWithError("wrong result");
  }
}

void BM_LoadAndInitialize(benchmark::State& state, Token t) {
  for (auto _ : state) state.SetIterationTime(load_seconds(t.module_path));
}

void BM_Floor(benchmark::State& state, std::string dir) {
  for (auto _ : state) read_and_parse(dir);
}

void register_workloads(const Token& t, const std::string& issuer) {
  const std::string suffix = std::string("/") + t.name;
  using benchmark::RegisterBenchmark;
  RegisterBenchmark(("NssListing" + suffix).c_str(), BM_NssListing, t)
      ->Unit(benchmark::kMillisecond);
  RegisterBenchmark(("EmptySearch" + suffix).c_str(), BM_EmptySearch, t, CK_ULONG{2000})
      ->Unit(benchmark::kMillisecond);
  RegisterBenchmark(("EmptySearchOneByOne" + suffix).c_str(), BM_EmptySearch, t, CK_ULONG{1})
      ->Unit(benchmark::kMillisecond);
  RegisterBenchmark(("IssuerSearch" + suffix).c_str(), BM_IssuerSearch, t, issuer)
      ->Unit(benchmark::kMillisecond);
  RegisterBenchmark(("LoadAndInitialize" + suffix).c_str(), BM_LoadAndInitialize, t)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const CertSet set = load_cert_set(OMBRELIN_BENCH_CACHE);

  TempHome home;
  for (int n = 1; n <= kCertificates; ++n) {
    write_file(home.cert_dir() + "/" + std::to_string(n) + ".cer", set.der[n - 1]);
  }
  const auto written = std::chrono::system_clock::now();

  const Token ours = open_ombrelin("ombrelin", OMBRELIN_MODULE_PATH);
  const Token compat = open_compat_ombrelin(home);
  const SoftHsm hsm = open_softhsm(set, OMBRELIN_BENCH_CACHE);
  const Token softhsm{"softhsm2", SOFTHSM_MODULE_PATH, hsm.f, hsm.session};
  const Token softhsm_public_keys{"softhsm2-pub", SOFTHSM_MODULE_PATH, hsm.f,
                                  hsm.public_keys_session};

  // The tokens must give the same answers for the comparison to mean
  // anything. The strict profile's are settled; the compatible profile's
  // are measured only where they are what SoftHSM2 holds, and what is
  // missing is said, the summary showing it as not measured.
  Listing ours_listing, softhsm_listing;
  nss_listing(ours, &ours_listing);
  nss_listing(softhsm, &softhsm_listing);
  if (ours_listing != softhsm_listing) {
    std::cerr << "The strict profile and SoftHSM2 do not list the same certificates and keys: "
              << first_difference(ours_listing, softhsm_listing) << "\n";
    return 1;
  }
  Listing compat_listing, softhsm_compat_listing;
  nss_listing(compat, &compat_listing);
  nss_listing(softhsm_public_keys, &softhsm_compat_listing);
  const bool compat_same = compat_listing == softhsm_compat_listing;
  if (!compat_same) {
    std::cerr << "The compatible profile and SoftHSM2 do not list the same certificates and "
              << "keys (" << first_difference(compat_listing, softhsm_compat_listing)
              << "): the compatible profile is not measured\n";
  }
  const std::size_t public_key_count = count_of(compat, kPublicKeyClass);
  bool public_keys = compat_same && public_key_count == kCertificates;
  if (compat_same && !public_keys) {
    std::cerr << "The compatible profile lists " << public_key_count << " public keys, not "
              << kCertificates << ": the listing with public keys is not measured\n";
  } else if (public_keys) {
    Listing compat_full, softhsm_full;
    nss_listing_with_public_keys(compat, &compat_full);
    nss_listing_with_public_keys(softhsm_public_keys, &softhsm_full);
    if (compat_full != softhsm_full) {
      std::cerr << "The compatible profile and SoftHSM2 do not list the same public keys ("
                << first_difference(compat_full, softhsm_full) << "): not measured\n";
      public_keys = false;
    }
  }

  // Certificate files lie in place long before an application lists them;
  // the module compares the content of files changed within its racy
  // window, so the run starts once they are older than that.
  std::this_thread::sleep_until(written +
                                std::chrono::milliseconds(OMBRELIN_CERT_RACY_WINDOW_MS + 1000));

  const std::string issuer = issuer_of(set.der[last_listed(home.cert_dir()) - 1]);
  register_workloads(ours, issuer);
  register_workloads(softhsm, issuer);
  if (compat_same) {
    for (const Token& t : {compat, softhsm_public_keys})
      benchmark::RegisterBenchmark(("NssListing/" + std::string(t.name)).c_str(), BM_NssListing,
                                   t)
          ->Unit(benchmark::kMillisecond);
  }
  if (public_keys) {
    for (const Token& t : {compat, softhsm_public_keys})
      benchmark::RegisterBenchmark(("NssListingWithPublicKeys/" + std::string(t.name)).c_str(),
                                   BM_NssListingWithPublicKeys, t)
          ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Floor/read_and_parse", BM_Floor, home.cert_dir())
      ->Unit(benchmark::kMillisecond);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
