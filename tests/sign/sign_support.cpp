/*
 * Test helpers for the signing tests, which a test combines: a SigningService built from signing()
 * options, a SignSetup that loads the module with a temporary HOME and a fake notify-send, then
 * sign_init followed by sign, or update and final. A test then checks the result with verifies or
 * verifies_message against the test user's certificate, and reads requests_of, split_request and
 * FakeNotifySend::calls to see what reached the service and the desktop. SignatureInBackground
 * runs a signing call on its own thread, so a test can act while the call waits on the service.
 */
#include "sign/sign_support.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/test_certs.h"

namespace fs = std::filesystem;

namespace {

// Arguments end in a unit separator, calls in a record separator, so that
// arguments holding blanks or line ends come back whole.
constexpr char kArgumentEnd = '\037';
constexpr char kCallEnd = '\036';

// Pairs a PKCS #11 hash mechanism with the OpenSSL getter for the same digest, so a PSS
// parameter's hashAlg can be turned into an EVP_MD.
struct HashMd {
  CK_MECHANISM_TYPE hash;
  const EVP_MD* (*md)();
};

const HashMd kHashMds[] = {
    {CKM_MD5, EVP_md5},       {CKM_SHA_1, EVP_sha1},     {CKM_SHA224, EVP_sha224},
    {CKM_SHA256, EVP_sha256}, {CKM_SHA384, EVP_sha384}, {CKM_SHA512, EVP_sha512},
};

// Linear search of kHashMds; a hash not in the table gives nullptr.
const EVP_MD* md_of(CK_MECHANISM_TYPE hash) {
  for (const HashMd& entry : kHashMds)
    if (entry.hash == hash) return entry.md();
  return nullptr;
}

}  // namespace

// mkdtemp replaces the X's of pattern in place, so dir_ is taken from pattern only after the call
// succeeds.
FakeNotifySend::FakeNotifySend() {
  std::string pattern = (fs::temp_directory_path() / "ombrelin-notify-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  dir_ = pattern;
  const std::string script = dir_ + "/notify-send";
  // The script appends each argument followed by \037, then one \036, to dir_/calls; these are the
  // two separators calls() splits on.
  write_file(script, "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\037' \"$a\"; done; "
                     "printf '\\036'; } >> '" + dir_ + "/calls'\n");
  chmod(script.c_str(), 0755);
  if (const char* path = std::getenv("PATH")) old_path_ = path;
  // Prepending dir_ makes the shell find this script before any real notify-send; the destructor
  // puts the saved PATH back.
  setenv("PATH", (dir_ + ":" + old_path_).c_str(), 1);
}

// Removal errors are ignored so the destructor never throws while a failing test is unwinding.
FakeNotifySend::~FakeNotifySend() {
  setenv("PATH", old_path_.c_str(), 1);
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

std::vector<std::vector<std::string>> FakeNotifySend::calls() const {
  std::vector<std::vector<std::string>> out;
  std::vector<std::string> call;
  std::string argument;
  // A missing calls file reads as empty, giving no calls; characters after the last \036 belong to
  // a call not yet finished and are left out.
  for (char c : read_file(dir_ + "/calls")) {
    if (c == kArgumentEnd) {
      call.push_back(argument);
      argument.clear();
    } else if (c == kCallEnd) {
      out.push_back(call);
      call.clear();
    } else {
      argument += c;
    }
  }
  return out;
}

std::vector<std::string> notification_arguments() {
  return {"-i", "/usr/share/ombrelin-desktop/Ombrelin.png", "Ombrelin",
          "Foi enviado um pedido de PIN para o seu dispositivo."};
}

// The service needs the private key for kCertNumber to answer a signing request with a real
// signature.
ServiceOptions signing(const std::string& replies) {
  ServiceOptions options = replying(replies);
  options.keys[kCertNumber] = test_pki("user.key");
  return options;
}

HttpRequest split_request(const std::string& bytes) {
  const std::size_t end = bytes.find("\r\n\r\n");
  // The head keeps the four-byte blank line; without one, everything is head and the body is
  // empty.
  if (end == std::string::npos) return {bytes, ""};
  return {bytes.substr(0, end + 4), bytes.substr(end + 4)};
}

std::vector<RecordedRequest> requests_of(const SigningService& service, const std::string& prefix) {
  std::vector<RecordedRequest> out;
  for (const RecordedRequest& request : service.requests())
    if (request.bytes.compare(0, prefix.size(), prefix) == 0) out.push_back(request);
  return out;
}

std::string base64(const std::string& data) {
  // Each 3 input bytes become 4 characters, plus one byte for the NUL EVP_EncodeBlock writes; 5
  // bytes give a 9-byte buffer, and the resize to the returned 8 drops the NUL.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(data.data()),
                                static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string test_data(std::size_t size) {
  std::string data;
  // Values wrap through the char cast: position 37 gives 260, stored as 4.
  for (std::size_t i = 0; i < size; ++i) data += static_cast<char>(i * 7 + 1);
  return data;
}

std::vector<std::string> parts_of(const std::string& data, const std::vector<std::size_t>& sizes) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  // Example: 10 bytes with sizes {3, 4} gives parts of 3, 4 and 3 bytes, since substr cuts the
  // last one short; empty data gives no parts.
  for (std::size_t i = 0; at < data.size(); ++i) {
    const std::size_t size = sizes[std::min(i, sizes.size() - 1)];
    parts.push_back(data.substr(at, size));
    at += size;
  }
  return parts;
}

bool verifies(const std::string& data, const std::string& signature,
              const CK_RSA_PKCS_PSS_PARAMS* pss) {
  // The public key is read from the certificate file on each call, so the result depends only on
  // the arguments and user.pem.
  std::unique_ptr<BIO, decltype(&BIO_free_all)> pem(BIO_new_file(test_pki("user.pem").c_str(), "r"),
                                                    BIO_free_all);
  std::unique_ptr<X509, decltype(&X509_free)> cert(
      PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr), X509_free);
  if (cert == nullptr) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(X509_get_pubkey(cert.get()), EVP_PKEY_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
  if (ctx == nullptr || EVP_PKEY_verify_init(ctx.get()) != 1) return false;
  // EVP_PKEY_verify does no hashing: with PKCS #1 v1.5 padding and no digest set, data must equal
  // the raw payload that was signed; with PSS, data must be the hashAlg digest.
  if (pss == nullptr) {
    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
  } else {
    const EVP_MD* md = md_of(pss->hashAlg);
    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PSS_PADDING);
    EVP_PKEY_CTX_set_signature_md(ctx.get(), md);
    EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), md);
    EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), static_cast<int>(pss->sLen));
  }
  return EVP_PKEY_verify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                         signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                         data.size()) == 1;
}

bool verifies_message(const std::string& data, const std::string& signature, const EVP_MD* md,
                      int salt_length) {
  std::unique_ptr<BIO, decltype(&BIO_free_all)> pem(BIO_new_file(test_pki("user.pem").c_str(), "r"),
                                                    BIO_free_all);
  std::unique_ptr<X509, decltype(&X509_free)> cert(
      PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr), X509_free);
  if (cert == nullptr) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(X509_get_pubkey(cert.get()), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_PKEY_CTX* pctx = nullptr;
  // EVP_DigestVerifyInit hashes the message with md and fills pctx with a key context owned by
  // ctx, so pctx is never freed here.
  if (ctx == nullptr || EVP_DigestVerifyInit(ctx.get(), &pctx, md, nullptr, key.get()) != 1)
    return false;
  // A negative salt_length selects PKCS #1 v1.5; zero or more selects PSS with that salt and MGF1
  // over md.
  if (salt_length >= 0) {
    EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
    EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, md);
    EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, salt_length);
  } else {
    EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING);
  }
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                          data.size()) == 1;
}

const char* profile_name(SignProfile profile) {
  return profile == SignProfile::kCompat ? "compat" : "strict";
}

// home and notify are declared before module, so HOME and PATH are already redirected when the
// module loads and initializes.
SignSetup::SignSetup(const char* module_path) : module(module_path) {
  module.initialize();
  module.open_session();
}

SignSetup::SignSetup(SignProfile profile, const char* module_path) : module(module_path) {
  // The profile file is written before initialize, when the module reads it; kStrict writes
  // nothing, leaving the module's default.
  if (profile == SignProfile::kCompat) home.write_config("perfil", "compat\n");
  module.initialize();
  module.open_session();
}

// C_SignFinal into a 10-byte buffer ends any signing operation a test left active, and its result
// is ignored; the destructor body runs before any member is destroyed.
SignSetup::~SignSetup() {
  CK_BYTE out[10];
  CK_ULONG len = sizeof out;
  module->C_SignFinal(1, out, &len);
  module->C_CloseSession(1);
  module->C_Finalize(nullptr);
}

CK_RV SignSetup::sign_init(CK_MECHANISM_TYPE type, CK_RSA_PKCS_PSS_PARAMS* pss) {
  // The parameter length is sizeof *pss only when pss is given, so CKM_RSA_PKCS goes with a null
  // pointer and length 0.
  CK_MECHANISM mechanism{type, pss, pss == nullptr ? 0 : sizeof *pss};
  return module->C_SignInit(1, &mechanism, kKeyHandle);
}

CK_RV SignSetup::sign(const std::string& data, CK_ULONG capacity) {
  // Exactly the capacity, so that a write past it is caught by the
  // sanitizer build.
  std::vector<CK_BYTE> buffer(capacity, 0xEE);
  CK_ULONG len = capacity;
  // C_Sign takes a non-const pointer, so it gets a copy rather than the caller's string.
  std::string copy = data;
  const CK_RV rv = module->C_Sign(1, reinterpret_cast<CK_BYTE*>(copy.data()), copy.size(),
                                  buffer.data(), &len);
  length = len;
  // min keeps the read inside the buffer when the module reports more than capacity: with capacity
  // 10 and a reported 256, signature holds 10 bytes and length is 256.
  signature.assign(reinterpret_cast<const char*>(buffer.data()), std::min(len, capacity));
  return rv;
}

CK_RV SignSetup::update(const std::vector<std::string>& parts) {
  // Each part is taken by value for the same reason as copy in sign().
  for (std::string part : parts) {
    const CK_RV rv =
        module->C_SignUpdate(1, reinterpret_cast<CK_BYTE*>(part.data()), part.size());
    if (rv != CKR_OK) return rv;
  }
  return CKR_OK;
}

CK_RV SignSetup::final(CK_ULONG capacity) {
  std::vector<CK_BYTE> buffer(capacity, 0xEE);
  CK_ULONG len = capacity;
  const CK_RV rv = module->C_SignFinal(1, buffer.data(), &len);
  length = len;
  signature.assign(reinterpret_cast<const char*>(buffer.data()), std::min(len, capacity));
  return rv;
}

std::vector<std::string> SignSetup::messages() const {
  std::vector<std::string> out = home.log_messages();
  // Removes every log message equal to this program's path, so tests compare only the module's
  // other messages.
  out.erase(std::remove(out.begin(), out.end(), own_executable()), out.end());
  return out;
}

std::string waiting(int times) {
  return R"({"json": {"status": "AGUARDANDO", "desafioAssinado": null}, "times": )" +
         std::to_string(times) + "}";
}

std::string accepted() { return R"({"json": {"status": "ACEITO"}, "sign": true})"; }

std::string own_executable() { return fs::read_symlink("/proc/self/exe").string(); }

ServiceOptions slow_acceptance() {
  return signing(
      R"({"post": [{"json": {"id": 57}}], "status": [{"json": {"status": "ACEITO"}, "sign": true,)"
      R"( "delay": 1.5}]})");
}

// setup is captured by reference and data by copy, so setup must outlive the thread, while the
// caller's data need not.
SignatureInBackground::SignatureInBackground(SignSetup& setup, const SigningService& service,
                                             const std::string& data)
    : SignatureInBackground(service, [&setup, data] { return setup.sign(data); }) {}

SignatureInBackground::SignatureInBackground(const SigningService& service,
                                             std::function<CK_RV()> call)
    : thread_([this, call] {
        rv_ = call();
        done_ = true;
      }) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 10 ms for the first GET the service recorded; after 10 seconds the constructor
  // returns anyway.
  while (requests_of(service, "GET ").empty() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Joining keeps a still-joinable std::thread from ending the process in its destructor, and keeps
// the call from outliving the objects it uses.
SignatureInBackground::~SignatureInBackground() {
  if (thread_.joinable()) thread_.join();
}

CK_RV SignatureInBackground::finish() {
  if (thread_.joinable()) thread_.join();
  return rv_;
}

void put_user_certificate(const TempHome& home) {
  std::unique_ptr<BIO, decltype(&BIO_free_all)> pem(BIO_new_file(test_pki("user.pem").c_str(), "r"),
                                                    BIO_free_all);
  testcerts::Cert cert(PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr));
  // ASSERT_NE returns from this void function on failure, so no certificate file is written.
  ASSERT_NE(cert, nullptr);
  write_file(home.cert_dir() + "/" + std::to_string(kCertNumber) + ".cer",
             testcerts::to_der(cert.get()));
}

std::string run_shell(const std::string& command, int& status) {
  // Appending 2>&1 makes the shell send stderr into the same pipe; when popen fails, an empty
  // string is returned and status is left unchanged.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return std::string();
  std::string out;
  char chunk[4096];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
  // pclose waits for the command and returns its wait status, decoded with the W* macros.
  status = pclose(pipe);
  return out;
}
