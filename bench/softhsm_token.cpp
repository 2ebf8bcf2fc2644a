/*
 * Builds two SoftHSM2 tokens from a certificate set, once per set, and opens a logged-in user
 * session on each. `open_softhsm` points `SOFTHSM2_CONF` at a cache directory named from the set's
 * digest. If that directory has no `complete` marker, `build_tokens` initializes the library once
 * per token, initializes a free slot, sets the PINs and stores every pair through `store_pair`.
 * The token built with `compatible` also gets DER-encoded serials and a public-key object for each
 * certificate. The library is then initialized again for the sessions that the benchmarks use.
 */
#include "softhsm_token.h"

#include <dlfcn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "support/temp_home.h"

namespace fs = std::filesystem;

namespace bench {

namespace {

// The two tokens, as the module's two profiles show the certificates: the
// certificates and their private keys, and the same (serial numbers DER
// encoded) with a public key each.
constexpr const char* kTokenLabel = "ombrelin-bench";
constexpr const char* kPublicKeysTokenLabel = "ombrelin-bench-pub";
// The user PIN is set by `C_InitPIN` and used for every later user login; the SO PIN is used only
// to initialize the token and to log in as SO to set the user PIN.
constexpr const char* kUserPin = "1234";
constexpr const char* kSoPin = "123456";

// `rv` is shown in hex, so a value of 160 reads "0xa0".
void check(CK_RV rv, const char* what) {
  if (rv != CKR_OK) {
    std::ostringstream message;
    message << "SoftHSM2 " << what << " failed: 0x" << std::hex << rv;
    throw std::runtime_error(message.str());
  }
}

// Only loads the library and gets its function list. Each caller initializes it. Loading an
// already loaded path again gives the same library, so every call returns the function list of one
// shared instance.
CK_FUNCTION_LIST* load_library() {
  void* lib = dlopen(SOFTHSM_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) throw std::runtime_error(std::string("dlopen SoftHSM2: ") + dlerror());
  auto get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(lib, "C_GetFunctionList"));
  CK_FUNCTION_LIST* f = nullptr;
  if (get == nullptr || get(&f) != CKR_OK) throw std::runtime_error("SoftHSM2 C_GetFunctionList");
  return f;
}

// The first call asks only for the count; the second call fills the list. `CK_TRUE` keeps only
// slots with a token present, and the resize trims the list if the second call reports fewer
// slots.
std::vector<CK_SLOT_ID> slots(CK_FUNCTION_LIST* f) {
  CK_ULONG count = 0;
  check(f->C_GetSlotList(CK_TRUE, nullptr, &count), "C_GetSlotList");
  std::vector<CK_SLOT_ID> list(count);
  check(f->C_GetSlotList(CK_TRUE, list.data(), &count), "C_GetSlotList");
  list.resize(count);
  return list;
}

// Pads the text with blanks to the 32 bytes of a PKCS #11 token label, with no terminator. The
// text must not be longer than 32 bytes.
std::string padded_label(const char* text) {
  std::string label(32, ' ');
  std::memcpy(label.data(), text, std::strlen(text));
  return label;
}

// The initialized token of that label, or (label nothing) a free slot.
CK_SLOT_ID find_token(CK_FUNCTION_LIST* f, const char* label) {
  // Returns the first match in slot-list order and throws if nothing matches.
  for (CK_SLOT_ID slot : slots(f)) {
    CK_TOKEN_INFO info;
    check(f->C_GetTokenInfo(slot, &info), "C_GetTokenInfo");
    const bool is_initialized = (info.flags & CKF_TOKEN_INITIALIZED) != 0;
    if (label == nullptr && !is_initialized) return slot;
    // All 32 bytes are compared, so "ombrelin-bench" does not match a token labelled
    // "ombrelin-bench-pub": its padding begins where the other label goes on.
    if (label != nullptr && is_initialized &&
        std::memcmp(info.label, padded_label(label).data(), 32) == 0)
      return slot;
  }
  throw std::runtime_error("SoftHSM2: no such token");
}

// Gives the number's unsigned big-endian bytes at minimal length; the value 65537, for example,
// gives the 3 bytes 01 00 01. A missing parameter throws, with the parameter's name as the
// message.
std::string bn_param(EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) throw std::runtime_error(name);
  std::string out(BN_num_bytes(bn), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
  BN_free(bn);
  return out;
}

// Given a null output pointer, `i2d_X509_NAME` allocates the buffer; it is copied into the string
// and freed.
std::string name_der(const X509_NAME* name) {
  unsigned char* der = nullptr;
  const int len = i2d_X509_NAME(name, &der);
  std::string out(reinterpret_cast<char*>(der), len);
  OPENSSL_free(der);
  return out;
}

// Points at the string's bytes without copying them, so the string must outlive the
// `C_CreateObject` call. In `store_pair`, every such string is a local that lasts to the end of
// the function.
CK_ATTRIBUTE bytes_attr(CK_ATTRIBUTE_TYPE type, const std::string& value) {
  return {type, const_cast<char*>(value.data()), value.size()};
}

// The certificate and its key, with what the module answers for them.
// compatible: as the compatible profile shows them, with the public-key
// object it adds beside them.
void store_pair(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE session, int number, const std::string& der,
                const std::string& key_der, bool compatible) {
  // `d2i_X509` advances `p`, so `p` is set again before the key is parsed.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  p = reinterpret_cast<const unsigned char*>(key_der.data());
  EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(key_der.size()));
  if (cert == nullptr || key == nullptr) throw std::runtime_error("bad certificate set entry");
  const std::string subject = name_der(X509_get_subject_name(cert));
  const std::string issuer = name_der(X509_get_issuer_name(cert));
  const ASN1_INTEGER* serial_int = X509_get0_serialNumber(cert);
  // The INTEGER's content bytes only. Serial 0x3E8 (certificate 1000) gives 03 E8 here and 02 02
  // 03 E8 in the compatible branch below.
  std::string serial(reinterpret_cast<const char*>(ASN1_STRING_get0_data(serial_int)),
                     ASN1_STRING_length(serial_int));
  if (compatible) {
    // The DER encoding of the INTEGER, as PKCS #11 has it and the
    // compatible profile answers; the strict profile answers its content.
    unsigned char* der_serial = nullptr;
    const int len = i2d_ASN1_INTEGER(serial_int, &der_serial);
    serial.assign(reinterpret_cast<char*>(der_serial), len);
    OPENSSL_free(der_serial);
  }
  const std::string label = label_of(number);
  // The same ID goes on the certificate, its private key and, when compatible, its public key. In
  // host byte order it is `sizeof(CK_ULONG)` bytes, which is how the listing in the benchmark puts
  // all three in one row.
  const CK_ULONG id = static_cast<CK_ULONG>(number);
  // These locals exist so the templates below can point at them; they stay alive through each
  // `C_CreateObject`.
  CK_OBJECT_CLASS cert_class = CKO_CERTIFICATE, key_class = CKO_PRIVATE_KEY;
  CK_CERTIFICATE_TYPE cert_type = CKC_X_509;
  CK_KEY_TYPE key_type = CKK_RSA;
  CK_BBOOL yes = CK_TRUE, no = CK_FALSE;

  CK_ATTRIBUTE cert_tmpl[] = {
      {CKA_CLASS, &cert_class, sizeof cert_class},
      {CKA_CERTIFICATE_TYPE, &cert_type, sizeof cert_type},
      {CKA_TOKEN, &yes, 1},
      {CKA_PRIVATE, &no, 1},
      {CKA_ID, const_cast<CK_ULONG*>(&id), sizeof id},
      bytes_attr(CKA_LABEL, label),
      bytes_attr(CKA_VALUE, der),
      bytes_attr(CKA_SUBJECT, subject),
      bytes_attr(CKA_ISSUER, issuer),
      bytes_attr(CKA_SERIAL_NUMBER, serial),
  };
  CK_OBJECT_HANDLE handle = 0;
  // `handle` is overwritten by each create that follows.
  check(f->C_CreateObject(session, cert_tmpl, sizeof cert_tmpl / sizeof cert_tmpl[0], &handle),
        "C_CreateObject (certificate)");

  // The modulus, the exponents and the CRT parts, all taken from the parsed key. A key without any
  // one of them throws in `bn_param`.
  const std::string n = bn_param(key, OSSL_PKEY_PARAM_RSA_N);
  const std::string e = bn_param(key, OSSL_PKEY_PARAM_RSA_E);
  const std::string d = bn_param(key, OSSL_PKEY_PARAM_RSA_D);
  const std::string p1 = bn_param(key, OSSL_PKEY_PARAM_RSA_FACTOR1);
  const std::string p2 = bn_param(key, OSSL_PKEY_PARAM_RSA_FACTOR2);
  const std::string e1 = bn_param(key, OSSL_PKEY_PARAM_RSA_EXPONENT1);
  const std::string e2 = bn_param(key, OSSL_PKEY_PARAM_RSA_EXPONENT2);
  const std::string c = bn_param(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
  // A private, sensitive signing key. It can be created only because `build_token` logged in as
  // the user first.
  CK_ATTRIBUTE key_tmpl[] = {
      {CKA_CLASS, &key_class, sizeof key_class},
      {CKA_KEY_TYPE, &key_type, sizeof key_type},
      {CKA_TOKEN, &yes, 1},
      {CKA_PRIVATE, &yes, 1},
      {CKA_SENSITIVE, &yes, 1},
      {CKA_SIGN, &yes, 1},
      {CKA_ID, const_cast<CK_ULONG*>(&id), sizeof id},
      bytes_attr(CKA_LABEL, label),
      bytes_attr(CKA_SUBJECT, subject),
      bytes_attr(CKA_MODULUS, n),
      bytes_attr(CKA_PUBLIC_EXPONENT, e),
      bytes_attr(CKA_PRIVATE_EXPONENT, d),
      bytes_attr(CKA_PRIME_1, p1),
      bytes_attr(CKA_PRIME_2, p2),
      bytes_attr(CKA_EXPONENT_1, e1),
      bytes_attr(CKA_EXPONENT_2, e2),
      bytes_attr(CKA_COEFFICIENT, c),
  };
  check(f->C_CreateObject(session, key_tmpl, sizeof key_tmpl / sizeof key_tmpl[0], &handle),
        "C_CreateObject (private key)");
  // Only the token built for the compatible profile holds public-key objects, one per certificate.
  if (compatible) {
    CK_OBJECT_CLASS public_class = CKO_PUBLIC_KEY;
    CK_ATTRIBUTE public_tmpl[] = {
        {CKA_CLASS, &public_class, sizeof public_class},
        {CKA_KEY_TYPE, &key_type, sizeof key_type},
        {CKA_TOKEN, &yes, 1},
        {CKA_PRIVATE, &no, 1},
        {CKA_VERIFY, &yes, 1},
        {CKA_ENCRYPT, &no, 1},
        {CKA_WRAP, &no, 1},
        {CKA_ID, const_cast<CK_ULONG*>(&id), sizeof id},
        bytes_attr(CKA_LABEL, label),
        bytes_attr(CKA_MODULUS, n),
        bytes_attr(CKA_PUBLIC_EXPONENT, e),
    };
    check(f->C_CreateObject(session, public_tmpl, sizeof public_tmpl / sizeof public_tmpl[0],
                            &handle),
          "C_CreateObject (public key)");
  }
  X509_free(cert);
  EVP_PKEY_free(key);
}

// Adapts a C string to the `CK_UTF8CHAR` pointer that the PIN arguments take.
CK_UTF8CHAR* pin(const char* text) {
  return reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(text));
}

void build_token(CK_FUNCTION_LIST* f, const CertSet& set, const char* token_label,
                 bool compatible) {
  const std::string label = padded_label(token_label);
  check(f->C_InitToken(find_token(f, nullptr), pin(kSoPin), std::strlen(kSoPin),
                       reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(label.data()))),
        "C_InitToken");
  // SoftHSM2 gives an initialized token a slot number of its own.
  const CK_SLOT_ID slot = find_token(f, token_label);
  CK_SESSION_HANDLE session = 0;
  check(f->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session),
        "C_OpenSession");
  // Initializing the token leaves it without a user PIN. So the SO sets one, logs out, and the
  // user logs in, since private objects can only be created in a user session.
  check(f->C_Login(session, CKU_SO, pin(kSoPin), std::strlen(kSoPin)), "C_Login (SO)");
  check(f->C_InitPIN(session, pin(kUserPin), std::strlen(kUserPin)), "C_InitPIN");
  check(f->C_Logout(session), "C_Logout");
  check(f->C_Login(session, CKU_USER, pin(kUserPin), std::strlen(kUserPin)), "C_Login");
  // Certificate `n` is at index `n - 1`.
  for (int n = 1; n <= kCertificates; ++n)
    store_pair(f, session, n, set.der[n - 1], set.key[n - 1], compatible);
  check(f->C_CloseSession(session), "C_CloseSession");
}

// SoftHSM2 offers a free slot for the next token when it is initialized
// again.
void build_tokens(const CertSet& set) {
  // The strict token is built first. Each token gets its own `C_Initialize` and `C_Finalize` on
  // the one function list.
  CK_FUNCTION_LIST* f = load_library();
  for (const bool compatible : {false, true}) {
    check(f->C_Initialize(nullptr), "C_Initialize");
    build_token(f, set, compatible ? kPublicKeysTokenLabel : kTokenLabel, compatible);
    check(f->C_Finalize(nullptr), "C_Finalize");
  }
}

// Read-only, logged in as the user, so that private keys appear in searches.
CK_SESSION_HANDLE user_session(CK_FUNCTION_LIST* f, const char* label) {
  CK_SESSION_HANDLE session = 0;
  check(f->C_OpenSession(find_token(f, label), CKF_SERIAL_SESSION, nullptr, nullptr, &session),
        "C_OpenSession");
  check(f->C_Login(session, CKU_USER, pin(kUserPin), std::strlen(kUserPin)), "C_Login");
  return session;
}

}  // namespace

SoftHsm open_softhsm(const CertSet& set, const std::string& cache_dir) {
  // v3: the second token, as the compatible profile shows the objects.
  const std::string dir = cache_dir + "/softhsm2-v3-" + set.digest.substr(0, 16);
  const std::string conf = dir + "/softhsm2.conf";
  // Set before this function loads or initializes the library, so both the build and the sessions
  // use this directory's configuration.
  setenv("SOFTHSM2_CONF", conf.c_str(), 1);
  if (!fs::exists(dir + "/complete")) {
    std::cerr << "Building the SoftHSM2 token in " << dir << " (once)\n";
    // Removes whatever an interrupted build left, so no token from it remains beside the new ones
    // to match a label or take a slot.
    fs::remove_all(dir);
    fs::create_directories(dir + "/tokens");
    const std::string settings =
        "objectstore.backend = file\nlog.level = ERROR\nslots.removable = false\n";
    write_file(conf, "directories.tokendir = " + dir + "/tokens\n" + settings);
    build_tokens(set);
    // Written only after both tokens are complete.
    write_file(dir + "/complete", "");
  }
  SoftHsm hsm;
  // The library was finalized after the build; it is initialized once more here, and both sessions
  // below share this one function list.
  hsm.f = load_library();
  check(hsm.f->C_Initialize(nullptr), "C_Initialize");
  hsm.session = user_session(hsm.f, kTokenLabel);
  hsm.public_keys_session = user_session(hsm.f, kPublicKeysTokenLabel);
  return hsm;
}

}  // namespace bench
