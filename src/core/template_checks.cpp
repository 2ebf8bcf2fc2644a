/*
 * Checks of caller templates that walk the attribute array in order and stop at the first failure;
 * a count of zero returns CKR_OK without reading the array. check_settable_attributes tests the
 * type before the value, so an unsettable type with an empty value gives
 * CKR_ATTRIBUTE_TYPE_INVALID.
 */
#include "core/template_checks.h"

namespace {

CK_RV check_value(const CK_ATTRIBUTE& attribute) {
  if (attribute.pValue == nullptr || attribute.ulValueLen == 0) return CKR_ATTRIBUTE_VALUE_INVALID;
  return CKR_OK;
}

bool settable(CK_ATTRIBUTE_TYPE type) { return type == CKA_LABEL || type == CKA_VALUE; }

}  // namespace

CK_RV check_attribute_values(const CK_ATTRIBUTE* attributes, CK_ULONG count) {
  for (CK_ULONG i = 0; i < count; ++i)
    if (CK_RV rv = check_value(attributes[i]); rv != CKR_OK) return rv;
  return CKR_OK;
}

CK_RV check_settable_attributes(const CK_ATTRIBUTE* attributes, CK_ULONG count) {
  for (CK_ULONG i = 0; i < count; ++i) {
    if (!settable(attributes[i].type)) return CKR_ATTRIBUTE_TYPE_INVALID;
    if (CK_RV rv = check_value(attributes[i]); rv != CKR_OK) return rv;
  }
  return CKR_OK;
}
