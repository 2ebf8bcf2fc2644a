// What the object tests share: a module with session 1 open over a
// temporary HOME, whole searches, attribute reads and the directory order
// as readdir itself returns it.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "pkcs11/cryptoki.h"
#include "support/module.h"
#include "support/temp_home.h"

constexpr CK_OBJECT_HANDLE kKey = 0x80000000UL;

class ObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m.initialize();
    m.open_session();
  }
  std::string cert_path(const std::string& name) const { return home.cert_dir() + "/" + name; }

  TempHome home;
  Module m;
};

// The same with the compatible profile on: the perfil file is written
// before C_Initialize reads it.
class CompatObjectsTest : public ObjectsTest {
 protected:
  void SetUp() override {
    home.write_config("perfil", "compat\n");
    ObjectsTest::SetUp();
  }
};

constexpr CK_OBJECT_HANDLE kPublicKey = 0x100000000UL;

template <class T>
CK_ATTRIBUTE attr(CK_ATTRIBUTE_TYPE type, const T& value) {
  return CK_ATTRIBUTE{type, const_cast<T*>(&value), sizeof(T)};
}
// The entry points into `bytes`, which must outlive it (hence no
// temporaries).
inline CK_ATTRIBUTE attr_bytes(CK_ATTRIBUTE_TYPE type, const std::string& bytes) {
  return CK_ATTRIBUTE{type, const_cast<char*>(bytes.data()), bytes.size()};
}
CK_ATTRIBUTE attr_bytes(CK_ATTRIBUTE_TYPE type, std::string&& bytes) = delete;
CK_ATTRIBUTE attr_bytes(CK_ATTRIBUTE_TYPE type, const char* bytes) = delete;

// Init, C_FindObjects with at most `page` handles a call until a call
// returns none, then Final. Expects every call to succeed.
std::vector<CK_OBJECT_HANDLE> search(Module& m, std::vector<CK_ATTRIBUTE> tmpl,
                                     CK_ULONG page = 64);

// One attribute by the two-pass protocol; rv receives the first failure.
std::string get_attribute(Module& m, CK_OBJECT_HANDLE handle, CK_ATTRIBUTE_TYPE type,
                          CK_RV& rv);

// Entry names in the order readdir returns them, "." and ".." included.
std::vector<std::string> readdir_names(const std::string& dir);

// The key's public values as OpenSSL itself reads them: an RSA modulus and
// public exponent, big-endian without leading zeros, and the DER of its
// SubjectPublicKeyInfo.
std::string rsa_modulus(EVP_PKEY* key);
std::string rsa_exponent(EVP_PKEY* key);
std::string spki_der(EVP_PKEY* key);

// The certificate and key handles of the given numbers, in that order,
// each key right after its certificate.
std::vector<CK_OBJECT_HANDLE> handles_of(const std::vector<CK_ULONG>& numbers, bool certificates,
                                         bool keys);
