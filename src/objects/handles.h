// Object handles are pure arithmetic on the certificate number: nothing is
// recorded when a handle is handed out, so the same file gives the same
// handles in every session and every process.
#pragma once

#include "pkcs11/cryptoki.h"

// Certificate N is object N; its private key is object kKeyHandleBase + N.
constexpr CK_OBJECT_HANDLE kKeyHandleBase = 0x80000000UL;

// Highest number a certificate file may carry.
constexpr CK_ULONG kMaxCertificateNumber = 0x7FFFFFFFUL;

inline CK_OBJECT_HANDLE certificate_handle(CK_ULONG number) { return number; }
inline CK_OBJECT_HANDLE key_handle(CK_ULONG number) { return kKeyHandleBase + number; }

struct ObjectRef {
  bool is_key;
  CK_ULONG number;
};

// Every handle resolves to some number (the subtraction wraps like any
// 64-bit arithmetic); whether a file backs it is a separate question.
inline ObjectRef resolve_handle(CK_OBJECT_HANDLE handle) {
  if (handle < kKeyHandleBase) return {false, handle};
  return {true, handle - kKeyHandleBase};
}
