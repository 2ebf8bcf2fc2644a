// The fixed, recognizable results of the validation-only operations, and
// the two-call output convention they hand them out with. They stand in
// for results that would need key material the token does not hold; they
// are not cryptography. Digests and random data are real (digest_state.h,
// random.cpp).
#pragma once

#include <array>
#include <cstddef>

#include "core/profile.h"
#include "pkcs11/cryptoki.h"

// The one signature verification accepts; also the wrapped key and what
// C_SignFinal produces.
constexpr std::array<CK_BYTE, 10> kSignatureValue = {0x00, 0x01, 0x02, 0x03, 0x04,
                                                     0x05, 0x06, 0x07, 0x08, 0x09};

constexpr CK_BYTE kTransformMask = 0xAB;
constexpr CK_ULONG kObjectSize = 256;

// Each output byte is the input byte XOR 0xAB, so transforming twice gives
// the input back. in and out may be the same buffer.
void xor_transform(const CK_BYTE* in, CK_ULONG len, CK_BYTE* out);

// Two-call convention for a value: a NULL out stores the length only;
// a shorter *out_len answers CKR_BUFFER_TOO_SMALL (buffer_too_small says
// what becomes of the length);
// otherwise the value is written. *out_len is then the value's length.
// Callers move their operation only when out is not NULL and CKR_OK came
// back.
template <std::size_t N>
CK_RV deliver(const std::array<CK_BYTE, N>& value, CK_BYTE_PTR out, CK_ULONG_PTR out_len) {
  if (out != nullptr) {
    if (*out_len < N) return buffer_too_small(out_len, N);
    for (std::size_t i = 0; i < N; ++i) out[i] = value[i];
  }
  *out_len = N;
  return CKR_OK;
}
