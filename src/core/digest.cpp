// Digesting with CKM_SHA_1, and in the compatible profile with the SHA-2
// hashes too. The digest is made when it is written, so that
// a length query or a short buffer leaves the data digested so far as it
// was for the call that follows with room.
#include <cstring>

#include "core/digest_state.h"
#include "core/fixed_results.h"
#include "core/operation_entries.h"

namespace {

bool has_room(CK_BYTE_PTR out, CK_ULONG_PTR out_len, std::size_t needed) {
  return out != nullptr && *out_len >= needed;
}

// A length query or a short buffer, which keep the operation.
CK_RV answer_length(CK_BYTE_PTR out, CK_ULONG_PTR out_len, std::size_t needed) {
  if (out != nullptr) return buffer_too_small(out_len, needed);
  *out_len = needed;
  return CKR_OK;
}

CK_RV write_digest(const DigestValue& digest, CK_BYTE_PTR out, CK_ULONG_PTR out_len) {
  std::memcpy(out, digest.bytes.data(), digest.length);
  *out_len = digest.length;
  return CKR_OK;
}

}  // namespace

extern "C" CK_RV C_DigestInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_step(OperationCall::kDigestInit); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (pMechanism == nullptr) return CKR_ARGUMENTS_BAD;
    if (CK_RV rv = check_mechanism(MechanismCall::kDigestInit, *pMechanism); rv != CKR_OK)
      return rv;
    if (CK_RV rv = digest_begin(*hash_row(pMechanism->mechanism)); rv != CKR_OK) return rv;
    take_step(OperationCall::kDigestInit);
    return CKR_OK;
  });
}

// The digest of this call's own data: C_Digest is a whole operation in one
// call.
extern "C" CK_RV C_Digest(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                          CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_step(OperationCall::kDigest); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (ulDataLen == 0 || pulDigestLen == nullptr) return CKR_ARGUMENTS_BAD;
    if (pData == nullptr) return CKR_ARGUMENTS_BAD;
    const std::size_t needed = digest_length();
    if (!has_room(pDigest, pulDigestLen, needed)) return answer_length(pDigest, pulDigestLen, needed);
    DigestValue digest{};
    const HashRow* hash = digest_hash();
    const CK_RV rv =
        hash != nullptr ? digest_once(*hash, pData, ulDataLen, digest) : CKR_FUNCTION_FAILED;
    // Written or not, the operation is over: a digest that cannot be made
    // now never could be.
    digest_release();
    take_step(OperationCall::kDigest);
    if (rv != CKR_OK) return rv;
    return write_digest(digest, pDigest, pulDigestLen);
  });
}

extern "C" CK_RV C_DigestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart,
                                CK_ULONG ulPartLen) {
  return part_entry(OperationCall::kDigestUpdate, hSession, pPart, ulPartLen, Digested::kInput);
}

// The validation-only keys have no value, so nothing is added to the digest.
extern "C" CK_RV C_DigestKey(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hKey) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_step(OperationCall::kDigestKey); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (hKey != kSecretKey) return CKR_OBJECT_HANDLE_INVALID;
    return CKR_OK;
  });
}

// The digest of everything given since C_DigestInit, through C_DigestUpdate
// and through the digest side of the dual updates.
extern "C" CK_RV C_DigestFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pDigest,
                               CK_ULONG_PTR pulDigestLen) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_step(OperationCall::kDigestFinal); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (pulDigestLen == nullptr) return CKR_ARGUMENTS_BAD;
    const std::size_t needed = digest_length();
    if (!has_room(pDigest, pulDigestLen, needed)) return answer_length(pDigest, pulDigestLen, needed);
    // digest_finish releases the digest, made or not: the digesting half
    // ends either way.
    DigestValue digest{};
    const CK_RV rv = digest_finish(digest);
    take_step(OperationCall::kDigestFinal);
    if (rv != CKR_OK) return rv;
    return write_digest(digest, pDigest, pulDigestLen);
  });
}
