// Search templates of arbitrary types, lengths and values through
// C_FindObjectsInit, C_FindObjects and C_FindObjectsFinal, over a directory
// holding two real certificates and a file that is not one. Every value
// lives in a heap block of exactly its length, and the handle array of
// exactly the maximum asked for, so that a read or write past either is
// caught.
//
// Input: byte 0 is the maximum per C_FindObjects call (its top bit set: the
// compatible profile, which matches every entry by value and has a public
// key per certificate), byte 1 the number of entries; then per entry a type byte (below 0xF0 picks one of the types
// searches know or meet, otherwise 8 more bytes give the type), a length
// byte pair, a flag byte (bit 0: null value pointer) and the value bytes.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace fs = std::filesystem;

namespace {

// New types go at the end, so that the seeds keep their meaning.
constexpr CK_ATTRIBUTE_TYPE kTypes[] = {
    CKA_CLASS,  CKA_TOKEN,   CKA_CERTIFICATE_TYPE, CKA_ISSUER, CKA_SUBJECT, CKA_VALUE,
    CKA_ID,     CKA_LABEL,   CKA_SERIAL_NUMBER,    CKA_KEY_TYPE, CKA_PRIVATE, CKA_MODULUS,
    CKA_PUBLIC_EXPONENT, CKA_SIGN, CKA_PUBLIC_KEY_INFO, CKA_PRIME_1};
constexpr std::size_t kTypeCount = sizeof kTypes / sizeof kTypes[0];

CK_FUNCTION_LIST* f;
std::string profile_file;
bool compat = false;

// The profile is settled at C_Initialize: switching it means initializing
// again over the other perfil file.
void use_profile(bool want_compat) {
  if (want_compat == compat) return;
  std::ofstream(profile_file, std::ios::trunc) << (want_compat ? "compat\n" : "");
  fuzz_check(f->C_Finalize(nullptr) == CKR_OK, "C_Finalize");
  fuzz_check(f->C_Initialize(nullptr) == CKR_OK, "C_Initialize");
  compat = want_compat;
}

struct Template {
  std::vector<CK_ATTRIBUTE> entries;
  std::vector<std::unique_ptr<CK_BYTE[]>> values;
};

Template read_template(FuzzInput& in) {
  Template t;
  const uint8_t count = in.byte();
  for (uint8_t i = 0; i < count && !in.done(); ++i) {
    const uint8_t pick = in.byte();
    const CK_ATTRIBUTE_TYPE type = pick < 0xF0 ? kTypes[pick % kTypeCount] : in.u64();
    const std::size_t len = in.byte() | (in.byte() << 8);
    const bool null_value = in.byte() & 1;
    const std::string bytes = in.bytes(len);
    t.values.emplace_back(new CK_BYTE[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), t.values.back().get());
    // The length the caller claims is the length the value has.
    t.entries.push_back({type, null_value ? nullptr : t.values.back().get(), bytes.size()});
  }
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string home = fuzz_home();
  const std::string dir = home + "/.config/ombrelin/certificados/";
  profile_file = home + "/.config/ombrelin/perfil";
  fs::copy_file(OMBRELIN_FUZZ_CORPUS "/cert_file/rsa-2048", dir + "5.cer");
  fs::copy_file(OMBRELIN_FUZZ_CORPUS "/cert_file/ec-p256", dir + "9.cer");
  fs::copy_file(OMBRELIN_FUZZ_CORPUS "/cert_file/rsa-truncated", dir + "3.cer");
  f = fuzz_module();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const uint8_t first = in.byte();
  use_profile(first & 0x80);
  const CK_ULONG max = first & 0x7F;
  Template t = read_template(in);

  const CK_RV init = f->C_FindObjectsInit(1, t.entries.data(), t.entries.size());
  fuzz_check(!compat || init != CKR_ATTRIBUTE_TYPE_INVALID, "the compatible search refused a type");
  if (init != CKR_OK) {
    CK_ULONG count = 0;
    fuzz_check(f->C_FindObjects(1, nullptr, 0, &count) == CKR_OPERATION_NOT_INITIALIZED,
               "a failed C_FindObjectsInit left a search active");
    return 0;
  }
  // Three files, two handles each (three in the compatible profile), unless
  // the identifier names one.
  CK_ULONG total = 0;
  for (int call = 0; call < 8; ++call) {
    std::unique_ptr<CK_OBJECT_HANDLE[]> handles(new CK_OBJECT_HANDLE[max]);
    CK_ULONG count = max + 1;
    fuzz_check(f->C_FindObjects(1, max ? handles.get() : nullptr, max, &count) == CKR_OK,
               "C_FindObjects");
    fuzz_check(count <= max, "more handles than asked for");
    total += count;
  }
  fuzz_check(total <= (compat ? 9u : 6u), "more handles than objects");
  fuzz_check(f->C_FindObjectsFinal(1) == CKR_OK, "C_FindObjectsFinal");
  return 0;
}
