// Object management, answered by validation only: nothing is created,
// copied, destroyed or stored; the fixed objects 1 to 4 stand for whatever
// the application asks about.
#include "core/fixed_results.h"
#include "core/operation_rules.h"
#include "core/template_checks.h"

namespace {

// Both ends of the range are accepted.
bool fixed_object(CK_OBJECT_HANDLE handle) {
  return handle >= kFixedObject && handle <= kLastFixedObject;
}

}  // namespace

// Runs the same checks as key generation, without a mechanism. Every object created comes back as
// kFixedObject, and the template is only checked, never stored.
extern "C" CK_RV C_CreateObject(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate,
                                CK_ULONG ulCount, CK_OBJECT_HANDLE_PTR phObject) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (ulCount == 0 || phObject == nullptr) return CKR_ARGUMENTS_BAD;
    if (pTemplate == nullptr) return CKR_ARGUMENTS_BAD;
    if (CK_RV rv = check_attribute_values(pTemplate, ulCount); rv != CKR_OK) return rv;
    *phObject = kFixedObject;
    return CKR_OK;
  });
}

// Unlike the other object calls, only kFixedObject itself may be copied, not every fixed handle.
// The template is ignored, and the copy gets the source's own handle.
extern "C" CK_RV C_CopyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                              CK_ATTRIBUTE_PTR /*pTemplate*/, CK_ULONG /*ulCount*/,
                              CK_OBJECT_HANDLE_PTR phNewObject) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (hObject != kFixedObject) return CKR_OBJECT_HANDLE_INVALID;
    if (phNewObject == nullptr) return CKR_ARGUMENTS_BAD;
    *phNewObject = kFixedObject;
    return CKR_OK;
  });
}

// Destroying a fixed object succeeds and changes nothing, so the same handle can be destroyed
// again and again and stays valid for every other call.
extern "C" CK_RV C_DestroyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (!fixed_object(hObject)) return CKR_OBJECT_HANDLE_INVALID;
    return CKR_OK;
  });
}

// Every fixed object reports the same kObjectSize.
extern "C" CK_RV C_GetObjectSize(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                 CK_ULONG_PTR pulSize) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (!fixed_object(hObject)) return CKR_OBJECT_HANDLE_INVALID;
    if (pulSize == nullptr) return CKR_ARGUMENTS_BAD;
    *pulSize = kObjectSize;
    return CKR_OK;
  });
}

// An empty template is refused. Otherwise the result is whatever check_settable_attributes
// returns, and nothing is written to any object.
extern "C" CK_RV C_SetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                     CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (!fixed_object(hObject)) return CKR_OBJECT_HANDLE_INVALID;
    if (ulCount == 0) return CKR_ARGUMENTS_BAD;
    if (pTemplate == nullptr) return CKR_ARGUMENTS_BAD;
    return check_settable_attributes(pTemplate, ulCount);
  });
}
