// Helpers of the sign operation's tests: a recording notify-send, the
// module loaded and a session opened, the service's scripted replies, the
// requests as the service received them, and verifying a signature with the
// test user's certificate.
#pragma once

#include <openssl/evp.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pkcs11/cryptoki.h"
#include "support/module.h"
#include "support/signing_service.h"
#include "support/temp_home.h"

// The certificate number the tests sign with, and its private-key handle.
constexpr CK_ULONG kCertNumber = 5;
constexpr CK_OBJECT_HANDLE kKeyHandle = 0x80000000UL + kCertNumber;

constexpr const char* kPkcs1Path = "/lumavault-api/api/drivers/assinatura";
constexpr const char* kPssPath = "/lumavault-api/api/v2/drivers/assinatura";

// A notify-send script first in PATH for the life of the object, recording
// the arguments of every call.
class FakeNotifySend {
 public:
  FakeNotifySend();
  ~FakeNotifySend();
  FakeNotifySend(const FakeNotifySend&) = delete;
  FakeNotifySend& operator=(const FakeNotifySend&) = delete;

  const std::string& dir() const { return dir_; }
  // One entry per call: its arguments.
  std::vector<std::vector<std::string>> calls() const;

 private:
  std::string dir_;
  std::string old_path_;
};

// The arguments the module's notification command gives notify-send.
std::vector<std::string> notification_arguments();

// A service that signs with the test user's key for kCertNumber.
ServiceOptions signing(const std::string& replies);

// The test user's certificate as certificate kCertNumber of home.
void put_user_certificate(const TempHome& home);

// Runs command through the shell: its stdout and stderr together; status
// is the command's wait status.
std::string run_shell(const std::string& command, int& status);

// The headers and the body of a recorded request.
struct HttpRequest {
  std::string head;  // up to and including the empty line
  std::string body;  // what follows it
};
HttpRequest split_request(const std::string& bytes);

// Requests whose request line begins with prefix ("POST ", "GET ").
std::vector<RecordedRequest> requests_of(const SigningService& service, const std::string& prefix);

std::string base64(const std::string& data);

// The bytes to sign, i * 7 + 1 for each position.
std::string test_data(std::size_t size);

// data cut into parts of the given sizes in turn, the last size repeated
// until the data is used up.
std::vector<std::string> parts_of(const std::string& data, const std::vector<std::size_t>& sizes);

// Whether signature verifies over data with the test user's certificate:
// PKCS #1 v1.5 when pss is null, else RSA-PSS with the hash of pss for the
// digest and MGF1 and pss's salt length.
bool verifies(const std::string& data, const std::string& signature,
              const CK_RSA_PKCS_PSS_PARAMS* pss = nullptr);

// Whether signature verifies over the message data with the test user's
// certificate, OpenSSL hashing it with md: PKCS #1 v1.5, or RSA-PSS with
// MGF1 of md when salt_length is 0 or more.
bool verifies_message(const std::string& data, const std::string& signature, const EVP_MD* md,
                      int salt_length = -1);

// The answer profile a SignSetup initializes the module with.
enum class SignProfile { kStrict, kCompat };
const char* profile_name(SignProfile profile);

// The module (the fast-polling variant unless told otherwise), a temporary
// HOME, a recording notify-send, initialized, session 1 open.
struct SignSetup {
  explicit SignSetup(const char* module_path = OMBRELIN_FASTPOLL_MODULE_PATH);
  // With the profile turned on or off for the user before C_Initialize.
  explicit SignSetup(SignProfile profile, const char* module_path = OMBRELIN_FASTPOLL_MODULE_PATH);
  // Ends what is left of a signature, closes the session and finalizes, so
  // that the next SignSetup of the same process (the module stays loaded)
  // starts afresh.
  ~SignSetup();

  CK_RV sign_init(CK_MECHANISM_TYPE type = CKM_RSA_PKCS, CK_RSA_PKCS_PSS_PARAMS* pss = nullptr);
  // C_Sign over data into a buffer of capacity bytes (256 by default);
  // signature holds what *pulSignatureLen says was written, length that value.
  CK_RV sign(const std::string& data, CK_ULONG capacity = 256);
  // C_SignUpdate with each part in turn; the first result that is not
  // CKR_OK, else CKR_OK.
  CK_RV update(const std::vector<std::string>& parts);
  // C_SignFinal into a buffer of capacity bytes, as sign() does.
  CK_RV final(CK_ULONG capacity = 256);

  // The log's messages after the entry of the executable's path.
  std::vector<std::string> messages() const;

  TempHome home;
  FakeNotifySend notify;
  Module module;
  std::string signature;
  CK_ULONG length = 0;
};

// A script whose status query is answered, signed, only after a second and
// a half: a C_Sign is with the service all that time.
ServiceOptions slow_acceptance();

// C_Sign over data on a thread of its own, started by the constructor,
// which returns once the service has received the first status query: from
// then on the signature is waiting on the network.
class SignatureInBackground {
 public:
  SignatureInBackground(SignSetup& setup, const SigningService& service, const std::string& data);
  // Any call that signs, C_SignFinal for instance.
  SignatureInBackground(const SigningService& service, std::function<CK_RV()> call);
  ~SignatureInBackground();
  SignatureInBackground(const SignatureInBackground&) = delete;
  SignatureInBackground& operator=(const SignatureInBackground&) = delete;

  bool done() const { return done_; }
  // Waits for C_Sign to return and answers its result.
  CK_RV finish();

 private:
  std::atomic<bool> done_{false};
  CK_RV rv_ = CKR_GENERAL_ERROR;
  std::thread thread_;
};

// Status replies as the service script writes them.
std::string waiting(int times = 1);
std::string accepted();  // signed by the service

// The full path of the test program, as the module logs it.
std::string own_executable();
