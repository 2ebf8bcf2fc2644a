// Polling the service for the outcome of a signature request until the
// user accepts or refuses it, or the query limit is reached.
#pragma once

#include <cstdint>
#include <string>

#include "pkcs11/cryptoki.h"

// At most this many queries whose answer is not final.
constexpr int kMaxStatusQueries = 20;

// The length the module states for every signature, and asks room for.
constexpr CK_ULONG kSignatureLength = 256;

// The caller's signature buffer: capacity is what *pulSignatureLen said;
// length what it becomes once a request went out: the signature's length
// when one was written, else the stated 256 (or, in the compatible
// profile, the length a signature too long for the buffer needed).
struct SignatureBuffer {
  CK_BYTE* data;
  CK_ULONG capacity;
  CK_ULONG length = kSignatureLength;
};

// Decodes the "desafioAssinado" text of an accepted reply (whose body is
// logged with any problem) into out. CKR_OK with the signature in out.data
// and its length in out.length; CKR_FUNCTION_FAILED for an empty or broken
// text, CKR_BUFFER_TOO_SMALL for a signature longer than out.capacity, both
// logged and with out.data untouched.
CK_RV entregarAssinatura(const std::string& text, const std::string& body, SignatureBuffer& out);

// CKR_OK with the signature in out; CKR_FUNCTION_CANCELED when refused or
// never decided; CKR_FUNCTION_FAILED for an unusable reply, CKR_BUFFER_TOO_SMALL
// for a signature longer than out (both logged). out.data is written only
// on CKR_OK.
CK_RV aguardarAssinatura(int32_t request_id, const char* host, const char* port,
                         const std::string& machine_id, SignatureBuffer& out);
