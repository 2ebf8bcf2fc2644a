#pragma once

#include <cstddef>
#include <cstring>

#include "pkcs11/cryptoki.h"

#include "core/profile.h"

// What fills a text field after its text: zero bytes, as the token has
// always done, or blanks, as Cryptoki prescribes and as PKCS #11 URIs
// compare them.
constexpr CK_UTF8CHAR kTextFill[kProfileCount] = {'\0', ' '};

// The text is never longer than the field.
template <std::size_t N>
void fill_text(CK_UTF8CHAR (&field)[N], const char* text) {
  std::memset(field, kTextFill[profile_index()], N);
  std::memcpy(field, text, std::strlen(text) < N ? std::strlen(text) : N);
}
