// C_FindObjectsInit, C_FindObjects, C_FindObjectsFinal.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/module_state.h"
#include "core/profile.h"
#include "objects/find_results.h"
#include "objects/search_state.h"

namespace {

// "%#8x" shows the low 32 bits, as the log has always shown them.
unsigned int low32(CK_ULONG value) { return static_cast<unsigned int>(value & 0xFFFFFFFFUL); }

CK_RV take_class(const CK_ATTRIBUTE& entry) {
  if (entry.ulValueLen != sizeof(CK_OBJECT_CLASS)) return CKR_ATTRIBUTE_VALUE_INVALID;
  CK_OBJECT_CLASS object_class;
  std::memcpy(&object_class, entry.pValue, sizeof object_class);
  // An unknown class is no error: the search just finds nothing.
  if (!codigoDaClasse(object_class, lumavault_find_result)) {
    std::snprintf(logmsg, kLogMsgSize, "Tipo de classe nao tratado em C_FindObjectsInit: %#8x\n",
                  low32(object_class));
    Log(logmsg);
  }
  return CKR_OK;
}

// A value shorter than a CK_ULONG is widened: its bytes fill the low end of
// a zeroed CK_ULONG in host byte order, so that a one-byte ID 0c (as tools
// such as pkcs11-tool send it) names certificate 12. A longer value
// contributes its first 8 bytes.
CK_RV take_id(const CK_ATTRIBUTE& entry) {
  CK_ULONG id = 0;
  std::memcpy(&id, entry.pValue, entry.ulValueLen < sizeof id ? entry.ulValueLen : sizeof id);
  lumavault_find_id = id;
  return CKR_OK;
}

CK_RV take_bytes(FindBytes& criterion, const CK_ATTRIBUTE& entry) {
  return guardarBytes(criterion, entry.pValue, entry.ulValueLen) ? CKR_OK : CKR_HOST_MEMORY;
}

CK_RV take_entry(const CK_ATTRIBUTE& entry) {
  // Checked before the type, so it holds for every type.
  if (entry.pValue == nullptr || entry.ulValueLen == 0) return CKR_ATTRIBUTE_VALUE_INVALID;
  switch (entry.type) {
    case CKA_CLASS: return take_class(entry);
    case CKA_TOKEN:
    case CKA_CERTIFICATE_TYPE: return CKR_OK;  // every object is a token X.509 object
    case CKA_ISSUER: return take_bytes(lumavault_find_issuer, entry);
    case CKA_SUBJECT: return take_bytes(lumavault_find_subject, entry);
    case CKA_VALUE: return take_bytes(lumavault_find_value, entry);
    case CKA_ID: return take_id(entry);
    default:
      std::snprintf(logmsg, kLogMsgSize, "Tipo de atributo nao tratado em C_FindObjectsInit: %#8x",
                    low32(entry.type));
      Log(logmsg);
      return CKR_ATTRIBUTE_TYPE_INVALID;
  }
}

// Compatible: every entry is a criterion matched by value against what the
// object answers, so no type is refused and nothing is logged; a type no
// object has simply finds nothing. The identifier is widened as above.
CK_RV take_compat_entry(const CK_ATTRIBUTE& entry) {
  if (entry.pValue == nullptr || entry.ulValueLen == 0) return CKR_ATTRIBUTE_VALUE_INVALID;
  if (entry.type == CKA_CLASS && entry.ulValueLen != sizeof(CK_OBJECT_CLASS))
    return CKR_ATTRIBUTE_VALUE_INVALID;
  std::string value(static_cast<const char*>(entry.pValue), entry.ulValueLen);
  if (entry.type == CKA_ID && value.size() < sizeof(CK_ULONG)) value.resize(sizeof(CK_ULONG));
  lumavault_find_template.push_back({entry.type, std::move(value)});
  return CKR_OK;
}

using TakeEntry = CK_RV (*)(const CK_ATTRIBUTE& entry);
constexpr TakeEntry kTakeEntry[kProfileCount] = {take_entry, take_compat_entry};

CK_RV take_template(CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount) {
  const TakeEntry take = kTakeEntry[profile_index()];
  for (CK_ULONG i = 0; i < ulCount; ++i) {
    if (CK_RV rv = take(pTemplate[i]); rv != CKR_OK) return rv;
  }
  return CKR_OK;
}

}  // namespace

// An empty template finds all objects. Applications ask for that with a
// count of 0 and often a null pointer too (pkcs11-tool -O does), which is
// why only a null pointer with entries to read is refused.
extern "C" CK_RV C_FindObjectsInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate,
                                   CK_ULONG ulCount) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (lumavault_active_operation != kOpNone) return CKR_OPERATION_ACTIVE;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (pTemplate == nullptr && ulCount != 0) return CKR_ARGUMENTS_BAD;
    // Also drops what a search ended by closing the session left behind.
    reiniciarBusca();
    if (CK_RV rv = take_template(pTemplate, ulCount); rv != CKR_OK) {
      liberarBusca();
      return rv;
    }
    lumavault_active_operation = kOpFind;
    return CKR_OK;
  });
}

// The first call works out the whole result list; every call hands out the
// next handles up to its maximum. A maximum of 0 hands out nothing and ends
// nothing, and once the list is exhausted each call answers 0 handles.
extern "C" CK_RV C_FindObjects(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject,
                               CK_ULONG ulMaxObjectCount, CK_ULONG_PTR pulObjectCount) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_operation(kOpFind); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (phObject == nullptr && ulMaxObjectCount != 0) return CKR_ARGUMENTS_BAD;
    if (pulObjectCount == nullptr) return CKR_ARGUMENTS_BAD;
    if (ulMaxObjectCount == 0) {
      *pulObjectCount = 0;
      return CKR_OK;
    }
    if (!lumavault_find_finished) {
      if (!guardarResultados(montarResultados())) return CKR_HOST_MEMORY;
      lumavault_find_finished = 1;
    }
    const CK_ULONG left = lumavault_find_count - lumavault_find_next;
    const CK_ULONG count = left < ulMaxObjectCount ? left : ulMaxObjectCount;
    if (count > 0) {
      std::memcpy(phObject, lumavault_find_handles + lumavault_find_next,
                  count * sizeof(CK_OBJECT_HANDLE));
    }
    lumavault_find_next += count;
    *pulObjectCount = count;
    return CKR_OK;
  });
}

extern "C" CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE hSession) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_operation(kOpFind); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    lumavault_active_operation = kOpNone;
    liberarBusca();
    return CKR_OK;
  });
}
