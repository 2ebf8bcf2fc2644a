// Object handles are pure arithmetic on the certificate number: nothing is
// recorded when a handle is handed out, so the same file gives the same
// handles in every session and every process.
#pragma once

#include <cstdint>
#include <optional>

#include "core/profile.h"
#include "pkcs11/cryptoki.h"

// Certificate N is object N; its private key is object kKeyHandleBase + N.
constexpr CK_OBJECT_HANDLE kKeyHandleBase = 0x80000000UL;

// The compatible profile's public key of certificate N is object
// kPublicKeyHandleBase + N: above every handle the strict scheme gives a
// meaning (certificates, private keys, and the fixed handles 1..4 of the
// validation-only operations), so no handle names two objects.
constexpr CK_OBJECT_HANDLE kPublicKeyHandleBase = 0x100000000UL;

// Highest number a certificate file may carry.
constexpr CK_ULONG kMaxCertificateNumber = 0x7FFFFFFFUL;

inline CK_OBJECT_HANDLE certificate_handle(CK_ULONG number) { return number; }
inline CK_OBJECT_HANDLE key_handle(CK_ULONG number) { return kKeyHandleBase + number; }
inline CK_OBJECT_HANDLE public_key_handle(CK_ULONG number) {
  return kPublicKeyHandleBase + number;
}

enum class ObjectKind : uint8_t { kCertificate = 0, kPrivateKey = 1, kPublicKey = 2 };
constexpr std::size_t kObjectKindCount = 3;

struct ObjectRef {
  ObjectKind kind;
  CK_ULONG number;
};

// Strict: every handle resolves to some number (the subtraction wraps like
// any 64-bit arithmetic), every handle from kKeyHandleBase on to a private
// key; whether a file backs it is a separate question.
inline ObjectRef resolve_strict_handle(CK_OBJECT_HANDLE handle) {
  if (handle < kKeyHandleBase) return {ObjectKind::kCertificate, handle};
  return {ObjectKind::kPrivateKey, handle - kKeyHandleBase};
}

// Compatible: only the handles the scheme hands out name an object, public
// keys among them; any other handle names none.
inline std::optional<ObjectRef> resolve_compat_handle(CK_OBJECT_HANDLE handle) {
  if (handle < kPublicKeyHandleBase) return resolve_strict_handle(handle);
  if (handle - kPublicKeyHandleBase > kMaxCertificateNumber) return std::nullopt;
  return ObjectRef{ObjectKind::kPublicKey, handle - kPublicKeyHandleBase};
}

inline std::optional<ObjectRef> resolve_any_handle(CK_OBJECT_HANDLE handle) {
  return resolve_strict_handle(handle);
}

using HandleResolver = std::optional<ObjectRef> (*)(CK_OBJECT_HANDLE);
inline constexpr HandleResolver kHandleResolvers[kProfileCount] = {resolve_any_handle,
                                                                   resolve_compat_handle};

// The object a handle names in the profile the module initialized with.
inline std::optional<ObjectRef> resolve_handle(CK_OBJECT_HANDLE handle) {
  return kHandleResolvers[profile_index()](handle);
}
