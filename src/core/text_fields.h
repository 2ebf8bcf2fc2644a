#pragma once

#include <cstddef>
#include <cstring>

#include "pkcs11/cryptoki.h"

// Cryptoki text fields of this module are filled up with zero bytes, not
// blanks. The text is never longer than the field.
template <std::size_t N>
void fill_text(CK_UTF8CHAR (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::memcpy(field, text, std::strlen(text) < N ? std::strlen(text) : N);
}
