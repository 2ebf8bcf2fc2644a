// C_Initialize, C_Finalize and C_GetInfo.
#include <openssl/ssl.h>

#include "core/module_state.h"
#include "core/profile.h"
#include "core/text_fields.h"

extern "C" CK_RV C_Initialize(CK_VOID_PTR /*pInitArgs*/) {
  // The arguments are not examined: the module serializes itself with its
  // own lock, whatever locking the application offers.
  return locked_entry([]() -> CK_RV {
    if (lumavault_initialized) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    lumavault_initialized = true;
    // Settled here, once: an application that has started using the token
    // must not see its answers change under it.
    lumavault_profile = lerPerfil();
    OPENSSL_init_ssl(0, nullptr);
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                     nullptr);
    return CKR_OK;
  });
}

// Session, operation, search and sign state survive a finalize on purpose:
// a later C_Initialize carries on where the application left off.
extern "C" CK_RV C_Finalize(CK_VOID_PTR /*pReserved*/) {
  return locked_entry([]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    lumavault_initialized = false;
    return CKR_OK;
  });
}

extern "C" CK_RV C_GetInfo(CK_INFO_PTR pInfo) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (pInfo == nullptr) return CKR_ARGUMENTS_BAD;
    pInfo->cryptokiVersion = {2, 20};
    fill_text(pInfo->manufacturerID, "TARVEN");
    pInfo->flags = 0;
    fill_text(pInfo->libraryDescription, "Modulo PKCS#11 TARVEN Ombrelin");
    pInfo->libraryVersion = {3, 11};
    return CKR_OK;
  });
}
