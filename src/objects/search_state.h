// The state of the one object search session 1 can run. It outlives the
// calls that use it, so it is plain process-wide data, owned here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pkcs11/cryptoki.h"

// Wanted bytes of one criterion: a C-heap copy of the caller's value, or a
// null pointer when the template did not give that criterion.
struct FindBytes {
  CK_ULONG len;
  CK_BYTE* data;
};

// Which objects the search delivers (lumavault_find_result).
constexpr CK_ULONG kFindAll = 0x64;           // no class in the template
constexpr CK_ULONG kFindCertificates = 0x5;
constexpr CK_ULONG kFindKeys = 0x4;
constexpr CK_ULONG kFindNothing = 0x0;        // a class the search doesn't handle

extern CK_ULONG lumavault_find_result;
extern FindBytes lumavault_find_issuer;
extern FindBytes lumavault_find_subject;
extern FindBytes lumavault_find_value;
// Certificate number wanted through CKA_ID; 0 means no identifier criterion.
extern CK_ULONG lumavault_find_id;
// Set once the result list below has been computed.
extern uint8_t lumavault_find_finished;

// The compatible profile's search matches every entry of the template by
// value: the entries as taken, an identifier already widened to a
// CK_ULONG.
struct FindEntry {
  CK_ATTRIBUTE_TYPE type;
  std::string value;
};
extern std::vector<FindEntry> lumavault_find_template;

// The results, computed in full by the first C_FindObjects and handed out
// from lumavault_find_next on, so that applications that page through them
// one handle at a time see every object.
extern CK_OBJECT_HANDLE* lumavault_find_handles;
extern CK_ULONG lumavault_find_count;
extern CK_ULONG lumavault_find_next;

// The class code for a template's CKA_CLASS; false for a class the search
// does not know (its code is then kFindNothing).
bool codigoDaClasse(CK_OBJECT_CLASS object_class, CK_ULONG& code);

// Releases every copy and the results, and starts a search with no
// criterion: class code kFindAll, identifier 0, an empty template, not
// finished.
void reiniciarBusca();

// Releases every copy and the results.
void liberarBusca();

// Replaces a criterion's copy with the given bytes; false when out of memory.
bool guardarBytes(FindBytes& criterion, const void* value, CK_ULONG len);

// Keeps the computed results; false when out of memory.
bool guardarResultados(const std::vector<CK_OBJECT_HANDLE>& handles);
