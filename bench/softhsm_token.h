// SoftHSM2 holding the benchmark's certificates and their private keys,
// with the same CKA_ID (the number as a CK_ULONG) and CKA_LABEL as the
// module's strict profile gives them, in one token; and in a second token
// the same as the compatible profile gives them, with the public-key
// object per certificate that it adds. The tokens are built once through SoftHSM2's own PKCS #11
// interface and kept under the build directory, keyed by the certificate
// set's digest.
#pragma once

#include <string>

#include "cert_set.h"
#include "pkcs11/cryptoki.h"

namespace bench {

struct SoftHsm {
  CK_FUNCTION_LIST* f = nullptr;
  CK_SESSION_HANDLE session = 0;              // as the strict profile shows them
  CK_SESSION_HANDLE public_keys_session = 0;  // as the compatible one does
};

// Builds the tokens when needed, points SOFTHSM2_CONF at them (for this
// process and the ones it starts), loads SoftHSM2, opens a session on each
// and logs the user in, as an application does before listing private
// keys.
SoftHsm open_softhsm(const CertSet& set, const std::string& cache_dir);

}  // namespace bench
