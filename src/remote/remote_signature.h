// One signature through the service, as C_Sign and C_SignFinal make it.
// The entry point checks its call under the state lock and works out what
// the service is to sign; it then creates a RemoteSignature, still under
// the lock, and performs it without: the exchange waits for the user for
// up to about forty seconds while the application's other threads keep
// calling in.
#pragma once

#include <string>

#include "core/operation_rules.h"
#include "remote/sign_request.h"
#include "remote/status_polling.h"

// A length query (null signature) or a buffer below the stated length:
// both are answered before anything is sent, so that no approval is asked
// for a signature that could not be delivered. Not for a buffer with room.
bool signature_has_room(CK_BYTE_PTR signature, CK_ULONG_PTR length);
CK_RV answer_signature_length(CK_BYTE_PTR signature, CK_ULONG_PTR length);

class RemoteSignature {
 public:
  // Under the state lock, with every check of the call passed: marks the
  // signature as being performed, so that no other thread performs,
  // continues, finishes or replaces it meanwhile, and takes the key and the
  // PSS parameters from the sign state.
  RemoteSignature(OperationCall call, CK_BYTE_PTR signature, CK_ULONG_PTR length);
  RemoteSignature(const RemoteSignature&) = delete;
  RemoteSignature& operator=(const RemoteSignature&) = delete;

  // Takes the lock and clears the mark. Once a request is on its way the
  // operation ends too, whatever the outcome (an exception included): the
  // sign state is released and the caller's length becomes what the
  // signature buffer says.
  ~RemoteSignature();

  // Without the lock: the environment, the host (whose failure keeps the
  // operation for another try), the request over challenge and the polling.
  CK_RV perform(const std::string& challenge);

 private:
  OperationCall call_;
  SignRequest request_;
  SignatureBuffer out_;
  CK_ULONG_PTR length_;
  bool ends_ = false;
};
