// The answer profile. Strict answers every call exactly as the token always
// has; compatible answers as a complete PKCS #11 RSA signing token (blank-
// padded text fields, the attributes and public-key objects applications
// read, search by value, hash-and-sign mechanisms, lengths learnt from a
// too-small buffer), for applications that cannot use the strict token.
//
// The profile is settled once, at C_Initialize, from the user's "perfil"
// file, and read by the places that answer. What differs between the two
// lives in tables indexed by it, beside the rules it changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pkcs11/cryptoki.h"

enum class Profile : uint8_t { kStrict = 0, kCompat = 1 };
constexpr std::size_t kProfileCount = 2;

// Strict until C_Initialize has read the file; a process keeps the profile
// it initialized with until it finalizes and initializes again.
extern Profile lumavault_profile;

inline std::size_t profile_index() { return static_cast<std::size_t>(lumavault_profile); }

// The profile that the first line of the file selects: "compat" (blanks
// around it ignored) is the compatible profile, anything else strict.
Profile perfilDoTexto(const std::string& first_line);

// The profile of the file "perfil" in the configuration directory; strict
// when the file is missing, empty or unreadable.
Profile lerPerfil();

// Name of the file and the line that turns the compatible profile on, for
// the command that writes it.
constexpr const char* kProfileFileName = "perfil";
constexpr const char* kCompatProfileLine = "compat";

// An output buffer smaller than needed: CKR_BUFFER_TOO_SMALL, and in the
// compatible profile the caller's length becomes the length needed, as
// Cryptoki has it; the strict profile leaves it as it was.
CK_RV buffer_too_small(CK_ULONG_PTR length, CK_ULONG needed);
