// Arbitrary bytes as certificate file 7.cer, then everything an application
// does with it through the function table: list the objects, search by the
// file's value, and read every attribute of both objects in both passes
// (lengths first, then values into buffers of exactly that size, so that a
// write past a length is caught).
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

constexpr CK_ULONG kNumber = 7;
constexpr CK_OBJECT_HANDLE kCert = kNumber;
constexpr CK_OBJECT_HANDLE kKey = 0x80000000UL + kNumber;

// Every attribute the objects answer, and one they do not.
constexpr CK_ATTRIBUTE_TYPE kTypes[] = {
    CKA_CLASS,   CKA_TOKEN,  CKA_PRIVATE,       CKA_LABEL,    CKA_VALUE,
    CKA_CERTIFICATE_TYPE,    CKA_ISSUER,        CKA_SERIAL_NUMBER, CKA_KEY_TYPE,
    CKA_SUBJECT, CKA_ID,     CKA_SENSITIVE,     CKA_MODULUS,  CKA_EXTRACTABLE,
    CKA_ALWAYS_AUTHENTICATE, CKA_SIGN};

CK_FUNCTION_LIST* f;
std::string cert_path;

std::vector<CK_OBJECT_HANDLE> search(std::vector<CK_ATTRIBUTE> tmpl) {
  fuzz_check(f->C_FindObjectsInit(1, tmpl.data(), tmpl.size()) == CKR_OK, "C_FindObjectsInit");
  std::vector<CK_OBJECT_HANDLE> found;
  for (;;) {
    CK_OBJECT_HANDLE page[3];
    CK_ULONG count = 0;
    fuzz_check(f->C_FindObjects(1, page, 3, &count) == CKR_OK && count <= 3, "C_FindObjects");
    if (count == 0) break;
    found.insert(found.end(), page, page + count);
  }
  fuzz_check(f->C_FindObjectsFinal(1) == CKR_OK, "C_FindObjectsFinal");
  return found;
}

void read_attributes(CK_OBJECT_HANDLE handle) {
  constexpr std::size_t n = sizeof kTypes / sizeof kTypes[0];
  std::vector<CK_ATTRIBUTE> tmpl(n);
  for (std::size_t i = 0; i < n; ++i) tmpl[i] = {kTypes[i], nullptr, 0};
  const CK_RV lengths = f->C_GetAttributeValue(1, handle, tmpl.data(), n);
  if (lengths == CKR_DEVICE_ERROR) return;  // not a certificate: nothing else to read
  fuzz_check(lengths == CKR_ATTRIBUTE_TYPE_INVALID, "first pass result");

  std::vector<std::unique_ptr<CK_BYTE[]>> buffers;
  std::vector<CK_ULONG> wanted(n);
  for (std::size_t i = 0; i < n; ++i) {
    wanted[i] = tmpl[i].ulValueLen;
    buffers.emplace_back(new CK_BYTE[wanted[i] + (wanted[i] == 0)]);
    tmpl[i].pValue = buffers.back().get();
  }
  const CK_RV values = f->C_GetAttributeValue(1, handle, tmpl.data(), n);
  // The file may not change between the passes, so every length holds.
  fuzz_check(values == CKR_ATTRIBUTE_TYPE_INVALID, "second pass result");
  for (std::size_t i = 0; i < n; ++i)
    fuzz_check(tmpl[i].ulValueLen == wanted[i], "a length changed between the passes");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cert_path = fuzz_home() + "/.config/ombrelin/certificados/7.cer";
  f = fuzz_module();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz_write(cert_path, data, size);

  const std::vector<CK_OBJECT_HANDLE> all = search({});
  fuzz_check(all == std::vector<CK_OBJECT_HANDLE>{kCert, kKey}, "listing");
  if (size > 0) {
    std::string value(reinterpret_cast<const char*>(data), size);
    const std::vector<CK_OBJECT_HANDLE> by_value = search({{CKA_VALUE, value.data(), size}});
    fuzz_check(by_value == std::vector<CK_OBJECT_HANDLE>{kCert}, "search by value");
    // Names compared as prefixes of the parsed names: any bytes are fine.
    search({{CKA_ISSUER, value.data(), size}});
    search({{CKA_SUBJECT, value.data(), size < 16 ? size : 16}});
  }
  read_attributes(kCert);
  read_attributes(kKey);
  return 0;
}
