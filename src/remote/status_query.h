// The status query: asks the service, once, for the state of a signature
// request.
#pragma once

#include <cstdint>
#include <string>

// The body of the service's reply to the status query for request_id, as
// received, whatever its HTTP status; empty when the query could not be
// made (logged) or the reply had no body.
std::string lerDesafio(int32_t request_id, const char* host, const char* port,
                       const std::string& machine_id);
