// Random numbers, answered by validation only: a seed is accepted and not
// used, and the random data is recognizably fixed.
#include <cstring>

#include "core/fixed_results.h"
#include "core/module_state.h"

extern "C" CK_RV C_SeedRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSeed,
                              CK_ULONG ulSeedLen) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (ulSeedLen == 0) return CKR_ARGUMENTS_BAD;
    if (pSeed == nullptr) return CKR_ARGUMENTS_BAD;
    return CKR_OK;
  });
}

extern "C" CK_RV C_GenerateRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pRandomData,
                                  CK_ULONG ulRandomLen) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (pRandomData == nullptr) return CKR_ARGUMENTS_BAD;
    if (ulRandomLen == 0) return CKR_ARGUMENTS_BAD;
    std::memset(pRandomData, kRandomByte, ulRandomLen);
    return CKR_OK;
  });
}
