// The signature request exchange: posts the challenge to the service,
// records an update notice, tells the user to look at their device, and
// answers the service's request id.
#pragma once

#include <cstdint>
#include <string>

#include "remote/sign_request.h"

// The request id, or 0 when the exchange failed (logged). data holds
// length bytes, length at least 1; the caller bounds it.
int32_t enviarDesafio(const CK_BYTE* data, CK_ULONG length, const char* host, const char* port,
                      const std::string& machine_id, const SignRequest& sign);
