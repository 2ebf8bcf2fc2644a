/*
 * Runs one service signature as a scoped object. The constructor, under the state lock, copies the
 * key and PSS parameters and marks the signature running; perform then sends and polls without the
 * lock. The destructor retakes the lock and clears the mark, and ends the operation only if
 * perform got past the host lookup.
 */
#include "remote/remote_signature.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "core/log.h"
#include "core/profile.h"
#include "core/sign_state.h"
#include "remote/config_files.h"
#include "remote/signature_request.h"

namespace {

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

// Copied while the lock is held, so a C_SignInit on another thread during the exchange cannot
// change what perform sends.
SignRequest sign_state() {
  SignRequest sign;
  sign.certificate = lumavault_sign_key;
  sign.pss = lumavault_sign_pss_params != nullptr;
  if (sign.pss) sign.pss_params = *lumavault_sign_pss_params;
  return sign;
}

}  // namespace

bool signature_has_room(CK_BYTE_PTR signature, CK_ULONG_PTR length) {
  return signature != nullptr && *length >= kSignatureLength;
}

// Only reached when signature_has_room said no: a null buffer is a length query answered with
// kSignatureLength and CKR_OK, a short buffer goes to buffer_too_small.
CK_RV answer_signature_length(CK_BYTE_PTR signature, CK_ULONG_PTR length) {
  if (signature != nullptr) return buffer_too_small(length, kSignatureLength);
  *length = kSignatureLength;
  return CKR_OK;
}

RemoteSignature::RemoteSignature(OperationCall call, CK_BYTE_PTR signature, CK_ULONG_PTR length)
    : call_(call), request_(sign_state()), out_{signature, *length}, length_(length) {
  lumavault_sign_running = true;
}

RemoteSignature::~RemoteSignature() {
  std::lock_guard<std::mutex> lock(state_mutex());
  lumavault_sign_running = false;
  // A failed host lookup returns before ends_ is set, so the operation and its PSS parameters stay
  // for another try.
  if (!ends_) return;
  take_step(call_);
  lumavault_sign_pss_params = nullptr;
  sign_state_release();
  *length_ = out_.length;
}

CK_RV RemoteSignature::perform(const std::string& challenge) {
  const int32_t ambiente = lerAmbiente();
  char* host_text = nullptr;
  if (CK_RV rv = _servidor_hostname(&host_text, ambiente); rv != CKR_OK) return rv;
  const std::unique_ptr<char, FreeDeleter> host(host_text);

  // Set before the request goes out, so every later return, a failed send included, ends the
  // operation in the destructor.
  ends_ = true;
  const char* port = endpoint(ambiente).port;
  const std::string machine_id = lerMaquinaId(ambiente);
  const int32_t request_id =
      enviarDesafio(reinterpret_cast<const CK_BYTE*>(challenge.data()), challenge.size(),
                    host.get(), port, machine_id, request_);
  if (request_id == 0) {
    Log("Erro ao enviar pedido de assinatura.");
    return CKR_FUNCTION_FAILED;
  }
  return aguardarAssinatura(request_id, host.get(), port, machine_id, out_);
}
