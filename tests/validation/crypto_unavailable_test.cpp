// With OpenSSL configured to load only its base provider there is neither a
// random generator nor SHA-1. The module must say so, not answer bytes that
// look right.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "operations.h"
#include "support/temp_home.h"

namespace {

using Bytes = std::vector<CK_BYTE>;

class CryptoUnavailable : public ::testing::Test {
 protected:
  // OpenSSL reads its configuration once, when the module initializes it.
  void SetUp() override {
    const std::string conf = home.home() + "/openssl.cnf";
    write_file(conf,
               "openssl_conf = openssl_init\n"
               "[openssl_init]\n"
               "providers = provider_sect\n"
               "[provider_sect]\n"
               "base = base_sect\n"
               "[base_sect]\n"
               "activate = 1\n");
    setenv("OPENSSL_CONF", conf.c_str(), 1);
    m = std::make_unique<Module>();
    m->initialize();
    m->open_session();
  }

  TempHome home;
  std::unique_ptr<Module> m;
};

TEST_F(CryptoUnavailable, RandomFailsWritingNothing) {
  Bytes buf(16, 0xEE);
  EXPECT_EQ((*m)->C_GenerateRandom(1, buf.data(), buf.size()), CKR_FUNCTION_FAILED);
  EXPECT_EQ(buf, Bytes(16, 0xEE));
  EXPECT_EQ(home.log_messages(),
            std::vector<std::string>{"Erro RAND_bytes gerando 16 bytes aleatorios"});
}

TEST_F(CryptoUnavailable, DigestInitFailsStartingNothing) {
  CK_MECHANISM sha1{CKM_SHA_1, nullptr, 0};
  EXPECT_EQ((*m)->C_DigestInit(1, &sha1), CKR_FUNCTION_FAILED);
  EXPECT_EQ(observe(*m), 0);
  EXPECT_EQ(home.log_messages(),
            std::vector<std::string>{"Erro EVP_DigestInit_ex: SHA-1 indisponivel"});
}

}  // namespace
