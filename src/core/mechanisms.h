#pragma once

#include "pkcs11/cryptoki.h"

struct MechanismRow {
  CK_MECHANISM_TYPE type;
  CK_MECHANISM_INFO info;
};

// Mechanisms that C_GetMechanismInfo answers for: the two signing
// mechanisms and those the validation-only operations accept.
extern const MechanismRow kMechanismTable[9];

// The mechanisms C_GetMechanismList names, in order.
extern const CK_MECHANISM_TYPE kListedMechanisms[2];
