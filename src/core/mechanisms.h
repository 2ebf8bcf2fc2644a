#pragma once

#include <cstddef>

#include "core/profile.h"
#include "pkcs11/cryptoki.h"

struct MechanismRow {
  CK_MECHANISM_TYPE type;
  CK_MECHANISM_INFO info;
};

// What C_GetMechanismList names, in order, and what C_GetMechanismInfo
// answers for, in one profile.
struct MechanismTable {
  const CK_MECHANISM_TYPE* listed;
  std::size_t listed_count;
  const MechanismRow* info;
  std::size_t info_count;
};

// The table of the profile the module initialized with.
const MechanismTable& mechanism_table();
