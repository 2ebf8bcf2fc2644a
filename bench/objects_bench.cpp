// What listing a token costs over a directory of 1,000 certificates, next
// to the floor: reading and parsing the same files once.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pkcs11/cryptoki.h"
#include "support/temp_home.h"
#include "support/test_certs.h"

namespace {

using namespace testcerts;

constexpr int kCertificates = 1000;
constexpr CK_OBJECT_HANDLE kKey = 0x80000000UL;

void check(CK_RV rv, const char* what) {
  if (rv != CKR_OK) throw std::runtime_error(std::string(what) + " failed: " + std::to_string(rv));
}

// One HOME with 1,000 self-signed certificates (distinct subjects, so
// distinct issuers), the module loaded and session 1 open.
struct Token {
  Token() {
    PKey key = make_rsa_key();
    for (int n = 1; n <= kCertificates; ++n) {
      const std::string number = std::to_string(n);
      Cert cert = make_cert({key.get(), number, {{"O", "Bench"}, {"CN", "Titular " + number}}});
      write_file(home.cert_dir() + "/" + number + ".cer", to_der(cert.get()));
    }
    DIR* dir = opendir(home.cert_dir().c_str());
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') last_listed = std::strtoul(entry->d_name, nullptr, 10);
    }
    closedir(dir);
    Cert last(nullptr);
    const std::string der = read_file(home.cert_dir() + "/" + std::to_string(last_listed) + ".cer");
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    last.reset(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    last_issuer = name_der(X509_get_issuer_name(last.get()));

    void* module = dlopen(OMBRELIN_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) throw std::runtime_error(dlerror());
    auto get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(module, "C_GetFunctionList"));
    check(get(&f), "C_GetFunctionList");
    check(f->C_Initialize(nullptr), "C_Initialize");
    CK_SESSION_HANDLE session = 0;
    check(f->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &session), "C_OpenSession");
  }

  std::vector<CK_OBJECT_HANDLE> find(CK_ATTRIBUTE* tmpl, CK_ULONG count, CK_ULONG page) {
    std::vector<CK_OBJECT_HANDLE> found(2 * kCertificates);
    CK_ULONG total = 0, got = 0;
    check(f->C_FindObjectsInit(1, tmpl, count), "C_FindObjectsInit");
    do {
      check(f->C_FindObjects(1, found.data() + total, page, &got), "C_FindObjects");
      total += got;
    } while (got != 0 && total + page <= found.size());
    check(f->C_FindObjectsFinal(1), "C_FindObjectsFinal");
    found.resize(total);
    return found;
  }

  TempHome home;
  CK_FUNCTION_LIST* f = nullptr;
  unsigned long last_listed = 0;
  std::string last_issuer;
};

Token& token() {
  static Token t;
  return t;
}

// (a) An empty template delivering all 2,000 handles, in one call or one
// handle a call as pkcs11-tool and libp11 ask for them.
void BM_FindAll(benchmark::State& state) {
  Token& t = token();
  const CK_ULONG page = static_cast<CK_ULONG>(state.range(0));
  for (auto _ : state) {
    std::vector<CK_OBJECT_HANDLE> found = t.find(nullptr, 0, page);
    if (found.size() != 2 * kCertificates) state.SkipWithError("wrong handle count");
    benchmark::DoNotOptimize(found.data());
  }
}
BENCHMARK(BM_FindAll)->Arg(2000)->Arg(1)->Unit(benchmark::kMillisecond);

// (b) What an application reads when it lists the token: for every object,
// first the lengths, then the values.
void BM_ListTokenAttributes(benchmark::State& state) {
  Token& t = token();
  const std::vector<CK_OBJECT_HANDLE> handles = t.find(nullptr, 0, 2000);
  const CK_ATTRIBUTE_TYPE types[] = {CKA_CLASS,  CKA_ID,      CKA_LABEL,
                                     CKA_VALUE,  CKA_ISSUER,  CKA_SUBJECT,
                                     CKA_SERIAL_NUMBER, CKA_KEY_TYPE, CKA_MODULUS};
  constexpr size_t kTypes = sizeof types / sizeof types[0];
  std::vector<unsigned char> buffer(64 * 1024);
  for (auto _ : state) {
    for (CK_OBJECT_HANDLE handle : handles) {
      CK_ATTRIBUTE tmpl[kTypes];
      for (size_t i = 0; i < kTypes; ++i) tmpl[i] = {types[i], nullptr, 0};
      check(t.f->C_GetAttributeValue(1, handle, tmpl, kTypes), "lengths");
      unsigned char* at = buffer.data();
      for (CK_ATTRIBUTE& a : tmpl) {
        a.pValue = at;
        at += a.ulValueLen;
      }
      check(t.f->C_GetAttributeValue(1, handle, tmpl, kTypes), "values");
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  state.counters["objects"] = static_cast<double>(handles.size());
}
BENCHMARK(BM_ListTokenAttributes)->Unit(benchmark::kMillisecond);

// (c) An issuer search whose only match is the last certificate listed.
void BM_IssuerSearchLast(benchmark::State& state) {
  Token& t = token();
  CK_ATTRIBUTE tmpl = {CKA_ISSUER, t.last_issuer.data(), t.last_issuer.size()};
  for (auto _ : state) {
    std::vector<CK_OBJECT_HANDLE> found = t.find(&tmpl, 1, 2000);
    if (found.size() != 2 || found[0] != t.last_listed || found[1] != kKey + t.last_listed)
      state.SkipWithError("wrong result");
  }
}
BENCHMARK(BM_IssuerSearchLast)->Unit(benchmark::kMillisecond);

// The floor: reading and d2i_X509-parsing the same 1,000 files once.
void BM_FloorReadAndParse(benchmark::State& state) {
  Token& t = token();
  for (auto _ : state) {
    for (int n = 1; n <= kCertificates; ++n) {
      const std::string der = read_file(t.home.cert_dir() + "/" + std::to_string(n) + ".cer");
      const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
      X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
      if (cert == nullptr) state.SkipWithError("parse failed");
      X509_free(cert);
    }
  }
}
BENCHMARK(BM_FloorReadAndParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
