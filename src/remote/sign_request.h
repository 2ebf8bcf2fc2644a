// What one signature request asks the service for: the key and, for
// RSA-PSS, the parameters. Taken from the sign state under the state lock
// when C_Sign starts, so that the exchange, which runs without the lock,
// sees the values C_SignInit recorded even if another thread calls in
// meanwhile.
#pragma once

#include "pkcs11/cryptoki.h"

struct SignRequest {
  CK_ULONG certificate = 0;  // the service's "certificadoId"
  bool pss = false;
  CK_RSA_PKCS_PSS_PARAMS pss_params{};  // meaningful only when pss
};
