// The signing entry points that reach the service: C_Sign over its own
// data, and C_SignUpdate and C_SignFinal over data given in parts, which
// sign exactly as C_Sign would sign the parts' concatenation. The state
// lock is held for the checks and to work out what the service is to sign,
// and again to end the operation; never across the exchange
// (remote_signature.h).
//
// A signature begun during an encryption (operation 11) is validation-only,
// like the encryption: C_SignFinal ends it with the fixed value.
#include <mutex>
#include <optional>
#include <string>

#include "core/fixed_results.h"
#include "core/sign_state.h"
#include "remote/remote_signature.h"

namespace {

// The signing half of a signature joined to an encryption.
CK_RV finish_sign_encrypt(CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen) {
  if (CK_RV rv = deliver(kSignatureValue, pSignature, pulSignatureLen); rv != CKR_OK) return rv;
  if (pSignature == nullptr) return CKR_OK;
  take_step(OperationCall::kSignFinal);
  sign_state_release();
  return CKR_OK;
}

// Ends plain signing before any request went out, for data that can never
// be signed: a part past the bound, or a digest OpenSSL could not make.
CK_RV end_signature(CK_RV rv) {
  lumavault_active_operation = kOpNone;
  lumavault_sign_pss_params = nullptr;
  sign_state_release();
  return rv;
}

}  // namespace

// C_Sign is a whole signature in one call: it signs its own data, whatever
// C_SignUpdate may have given before.
extern "C" CK_RV C_Sign(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                        CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen) {
  return unlocked_entry([&]() -> CK_RV {
    std::string challenge;
    std::optional<RemoteSignature> signature;
    {
      std::lock_guard<std::mutex> lock(state_mutex());
      if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
      if (CK_RV rv = require_step(OperationCall::kSign); rv != CKR_OK) return rv;
      if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
      if (pulSignatureLen == nullptr || ulDataLen == 0 || pData == nullptr) return CKR_ARGUMENTS_BAD;
      if (CK_RV rv = sign_check_data(ulDataLen); rv != CKR_OK) return rv;
      if (!signature_has_room(pSignature, pulSignatureLen))
        return answer_signature_length(pSignature, pulSignatureLen);
      if (CK_RV rv = sign_challenge_of(pData, ulDataLen, challenge); rv != CKR_OK)
        return end_signature(rv);
      signature.emplace(OperationCall::kSign, pSignature, pulSignatureLen);
    }
    return signature->perform(challenge);
  });
}

// A part that would take the gathered data past its bound ends the
// operation: a signature over the data without it must never be made, and
// the application cannot take the part back. A digest that fails here is
// found out by C_SignFinal.
extern "C" CK_RV C_SignUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_step(OperationCall::kSignUpdate); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (ulPartLen == 0) return CKR_ARGUMENTS_BAD;
    if (pPart == nullptr) return CKR_ARGUMENTS_BAD;
    if (CK_RV rv = sign_state_add(pPart, ulPartLen); rv != CKR_OK) return end_signature(rv);
    return CKR_OK;
  });
}

// The PSS parameters of any operation but plain signing are dropped on
// entry, whatever the outcome: a C_SignFinal ends any use of them. Plain
// signing keeps them until it ends, as C_Sign does, so that a length query
// or a short buffer leaves them for the call that follows with room. Not
// those of a signature another thread is performing, either: it may yet
// keep its operation for a retry.
extern "C" CK_RV C_SignFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature,
                             CK_ULONG_PTR pulSignatureLen) {
  return unlocked_entry([&]() -> CK_RV {
    std::string challenge;
    std::optional<RemoteSignature> signature;
    {
      std::lock_guard<std::mutex> lock(state_mutex());
      if (!lumavault_sign_running && lumavault_active_operation != kOpSign)
        lumavault_sign_pss_params = nullptr;
      if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
      if (CK_RV rv = require_step(OperationCall::kSignFinal); rv != CKR_OK) return rv;
      if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
      if (pulSignatureLen == nullptr) return CKR_ARGUMENTS_BAD;
      if (lumavault_active_operation == kOpSignEncrypt)
        return finish_sign_encrypt(pSignature, pulSignatureLen);
      if (CK_RV rv = sign_check_gathered(); rv != CKR_OK) return rv;
      if (!signature_has_room(pSignature, pulSignatureLen))
        return answer_signature_length(pSignature, pulSignatureLen);
      if (CK_RV rv = sign_gathered_challenge(challenge); rv != CKR_OK) return end_signature(rv);
      signature.emplace(OperationCall::kSignFinal, pSignature, pulSignatureLen);
    }
    return signature->perform(challenge);
  });
}
