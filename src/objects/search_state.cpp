/*
 * Defines the process-wide search state declared in the header and the routines that fill and
 * empty it. Criterion copies and the result array live on the C heap and are released with free.
 * reiniciarBusca runs liberarBusca before setting the defaults. guardarResultados replaces any
 * earlier list and rewinds the cursor to its start.
 */
#include "objects/search_state.h"

#include <cstdlib>
#include <cstring>

CK_ULONG lumavault_find_result;
FindBytes lumavault_find_issuer;
FindBytes lumavault_find_subject;
FindBytes lumavault_find_value;
CK_ULONG lumavault_find_id;
std::vector<FindEntry> lumavault_find_template;
uint8_t lumavault_find_finished;
CK_OBJECT_HANDLE* lumavault_find_handles;
CK_ULONG lumavault_find_count;
CK_ULONG lumavault_find_next;

namespace {

struct ClassRow {
  CK_OBJECT_CLASS object_class;
  CK_ULONG code;
};

// Public keys, secret keys and data objects are known classes the token
// simply has none of.
constexpr ClassRow kClassCodes[] = {
    {CKO_CERTIFICATE, kFindCertificates},
    {CKO_PRIVATE_KEY, kFindKeys},
    {CKO_PUBLIC_KEY, 0x3},
    {CKO_SECRET_KEY, 0x2},
    {CKO_DATA, 0x1},
};

// Resets the criterion to its absent form, a null pointer with length 0, so a later free or
// presence check sees no criterion.
void release_bytes(FindBytes& criterion) {
  std::free(criterion.data);
  criterion = FindBytes{0, nullptr};
}

}  // namespace

// A linear scan of the table: for example, CKO_CERTIFICATE yields kFindCertificates (0x5), and any
// class not in the table yields kFindNothing.
bool codigoDaClasse(CK_OBJECT_CLASS object_class, CK_ULONG& code) {
  for (const ClassRow& row : kClassCodes) {
    if (row.object_class == object_class) {
      code = row.code;
      return true;
    }
  }
  code = kFindNothing;
  return false;
}

void liberarBusca() {
  release_bytes(lumavault_find_issuer);
  release_bytes(lumavault_find_subject);
  release_bytes(lumavault_find_value);
  // Swapping with an empty vector releases the template's storage, not just its entries.
  std::vector<FindEntry>().swap(lumavault_find_template);
  std::free(lumavault_find_handles);
  lumavault_find_handles = nullptr;
  lumavault_find_count = 0;
  lumavault_find_next = 0;
}

void reiniciarBusca() {
  liberarBusca();
  lumavault_find_result = kFindAll;
  lumavault_find_id = 0;
  lumavault_find_finished = 0;
}

bool guardarBytes(FindBytes& criterion, const void* value, CK_ULONG len) {
  // The old copy is freed first, so on failure the criterion is left absent rather than holding
  // its earlier bytes.
  release_bytes(criterion);
  auto* copy = static_cast<CK_BYTE*>(std::malloc(len));
  if (copy == nullptr) return false;
  std::memcpy(copy, value, len);
  criterion = FindBytes{len, copy};
  return true;
}

bool guardarResultados(const std::vector<CK_OBJECT_HANDLE>& handles) {
  std::free(lumavault_find_handles);
  lumavault_find_handles = nullptr;
  lumavault_find_count = 0;
  lumavault_find_next = 0;
  // An empty list needs no allocation: the pointer stays null with count 0.
  if (handles.empty()) return true;
  const std::size_t bytes = handles.size() * sizeof(CK_OBJECT_HANDLE);
  auto* copy = static_cast<CK_OBJECT_HANDLE*>(std::malloc(bytes));
  // The earlier results are already released here, so a failed allocation leaves no results at
  // all.
  if (copy == nullptr) return false;
  std::memcpy(copy, handles.data(), bytes);
  lumavault_find_handles = copy;
  lumavault_find_count = handles.size();
  return true;
}
