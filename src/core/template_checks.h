// Checks of caller templates for the object and key calls, which store
// nothing: they only refuse attributes that carry no value.
#pragma once

#include "pkcs11/cryptoki.h"

// CKR_ATTRIBUTE_VALUE_INVALID at the first attribute with a NULL value
// pointer or a zero length.
CK_RV check_attribute_values(const CK_ATTRIBUTE* attributes, CK_ULONG count);

// As above, and only CKA_LABEL and CKA_VALUE may be set
// (CKR_ATTRIBUTE_TYPE_INVALID); each attribute is checked whole before the
// next.
CK_RV check_settable_attributes(const CK_ATTRIBUTE* attributes, CK_ULONG count);
