#include "core/module_state.h"

bool lumavault_initialized;
bool lumavault_session_opened;
CK_STATE lumavault_session_state;
int32_t lumavault_active_operation;

CK_ULONG lumavault_sign_key;
CK_RSA_PKCS_PSS_PARAMS* lumavault_sign_pss_params;
CK_RSA_PKCS_PSS_PARAMS lumavault_sign_pss_copy;
bool lumavault_sign_running;

std::mutex& state_mutex() {
  // Constant-initialized, so it exists before any entry point can run.
  static std::mutex mutex;
  return mutex;
}
