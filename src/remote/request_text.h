// The signature request as it goes on the wire: the JSON body and the HTTP
// request around it. Pure functions of their arguments.
#pragma once

#include <sys/types.h>

#include <string>

#include "remote/sign_request.h"

// The "algoritmoHash" name of a PSS hash mechanism; "SHA1" for any hash
// the service has no name for.
const char* hash_name(CK_MECHANISM_TYPE hash);

// The "tipoPadding" name: the service's name for a salt as long as the
// digest when the salt length equals the length of the data, which for PSS
// is the digest.
const char* padding_name(CK_ULONG salt_length, CK_ULONG data_length);

// The request path of the request's kind: PSS requests go to "v2".
const char* request_path(const SignRequest& sign);

// The JSON body, members in the service's order, values escaped as JSON
// needs: the executable name is whatever the host program is called.
std::string build_request_body(const SignRequest& sign, const CK_BYTE* data, CK_ULONG length,
                               pid_t pid, const std::string& executable_name);

// The whole request text, the body followed by one CR LF that
// Content-Length does not count.
std::string build_request_text(const SignRequest& sign, const std::string& host,
                               const std::string& machine_id, const std::string& body);
