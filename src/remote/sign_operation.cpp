// C_Sign: one complete remote signature. The state lock is held for the
// checks and to take a copy of the sign state, and again to end the
// operation; never across the exchange with the service, which waits for
// the user for up to about forty seconds while the application's other
// threads keep calling in.
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "core/log.h"
#include "core/operation_rules.h"
#include "remote/config_files.h"
#include "remote/signature_request.h"
#include "remote/status_polling.h"

namespace {

// The length the module states for every signature.
constexpr CK_ULONG kSignatureLength = 256;

// The service signs digests and DigestInfo structures, a few dozen bytes.
// The bound keeps a wild length from turning into gigabytes of request,
// far above any data an RSA key could sign.
constexpr CK_ULONG kMaxChallengeLength = 64 * 1024;

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

CK_RV require_challenge_length(CK_ULONG length) {
  if (length <= kMaxChallengeLength) return CKR_OK;
  Log(("Desafio de " + std::to_string(length) + " bytes excede o limite de " +
       std::to_string(kMaxChallengeLength) + " bytes.").c_str());
  return CKR_DATA_LEN_RANGE;
}

SignRequest sign_state() {
  SignRequest sign;
  sign.certificate = lumavault_sign_key;
  sign.pss = lumavault_sign_pss_params != nullptr;
  if (sign.pss) sign.pss_params = *lumavault_sign_pss_params;
  return sign;
}

// Marks the signature as being performed from the checks on, and clears
// the mark when the call returns, under the lock. Once a request is on its
// way (end() called) the operation ends too, whatever the outcome (an
// exception included), and the length becomes what was written: the
// signature's on success, the stated 256 otherwise.
class SignInProgress {
 public:
  // Called under the state lock.
  explicit SignInProgress(CK_ULONG_PTR length) : length_(length) { lumavault_sign_running = true; }
  SignInProgress(const SignInProgress&) = delete;
  SignInProgress& operator=(const SignInProgress&) = delete;
  ~SignInProgress() {
    std::lock_guard<std::mutex> lock(state_mutex());
    lumavault_sign_running = false;
    if (!ends_) return;
    take_step(OperationCall::kSign);
    lumavault_sign_pss_params = nullptr;
    *length_ = written_;
  }
  void end() { ends_ = true; }
  void set_written(CK_ULONG written) { written_ = written; }

 private:
  CK_ULONG_PTR length_;
  bool ends_ = false;
  CK_ULONG written_ = kSignatureLength;
};

CK_RV sign_remotely(const CK_BYTE* data, CK_ULONG length, const SignRequest& sign,
                    const char* host, int32_t ambiente, SignatureBuffer& out) {
  const char* port = endpoint(ambiente).port;
  const std::string machine_id = lerMaquinaId(ambiente);
  const int32_t request_id = enviarDesafio(data, length, host, port, machine_id, sign);
  if (request_id == 0) {
    Log("Erro ao enviar pedido de assinatura.");
    return CKR_FUNCTION_FAILED;
  }
  return aguardarAssinatura(request_id, host, port, machine_id, out);
}

}  // namespace

extern "C" CK_RV C_Sign(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                        CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen) {
  return unlocked_entry([&]() -> CK_RV {
    SignRequest sign;
    std::optional<SignInProgress> running;
    {
      std::lock_guard<std::mutex> lock(state_mutex());
      if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
      if (CK_RV rv = require_step(OperationCall::kSign); rv != CKR_OK) return rv;
      if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
      if (pulSignatureLen == nullptr || ulDataLen == 0 || pData == nullptr) return CKR_ARGUMENTS_BAD;
      if (CK_RV rv = require_challenge_length(ulDataLen); rv != CKR_OK) return rv;
      if (pSignature == nullptr) {
        *pulSignatureLen = kSignatureLength;
        return CKR_OK;
      }
      // Refused before anything is sent: no approval is asked for a
      // signature that could not be delivered.
      if (*pulSignatureLen < kSignatureLength) return CKR_BUFFER_TOO_SMALL;
      sign = sign_state();
      running.emplace(pulSignatureLen);
    }
    SignatureBuffer out{pSignature, *pulSignatureLen};

    const int32_t ambiente = lerAmbiente();
    char* host_text = nullptr;
    if (CK_RV rv = _servidor_hostname(&host_text, ambiente); rv != CKR_OK) return rv;
    const std::unique_ptr<char, FreeDeleter> host(host_text);

    running->end();
    const CK_RV rv = sign_remotely(pData, ulDataLen, sign, host.get(), ambiente, out);
    if (rv == CKR_OK) running->set_written(out.written);
    return rv;
  });
}
