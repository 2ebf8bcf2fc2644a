// Random numbers from OpenSSL's generator. A seed is accepted and not used:
// OpenSSL seeds itself from the operating system, and an application's seed
// could only be trusted to add nothing.
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/module_state.h"

namespace {

// RAND_bytes takes an int length.
constexpr CK_ULONG kMaxDraw = INT_MAX;

// The draw goes to a buffer of the module's own and is copied out only when
// whole, so that a generator failing part-way leaves the caller's buffer as
// it was rather than half filled with something that looks random.
bool draw(CK_BYTE_PTR out, CK_ULONG len) {
  std::vector<unsigned char> drawn(len);
  bool whole = true;
  for (CK_ULONG done = 0; whole && done < len;) {
    const CK_ULONG piece = std::min(len - done, kMaxDraw);
    whole = RAND_bytes(drawn.data() + done, static_cast<int>(piece)) == 1;
    done += piece;
  }
  if (whole) std::memcpy(out, drawn.data(), len);
  OPENSSL_cleanse(drawn.data(), drawn.size());
  return whole;
}

}  // namespace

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
    if (!draw(pRandomData, ulRandomLen)) {
      Log(("Erro RAND_bytes gerando " + std::to_string(ulRandomLen) + " bytes aleatorios")
              .c_str());
      return CKR_FUNCTION_FAILED;
    }
    return CKR_OK;
  });
}
