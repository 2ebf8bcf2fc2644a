// The built-in trust anchors: the public anchors of data/trust-anchors/ at
// positions 1, 2 and 6 to 12, the build's staging chain (if any) at 3 to 5,
// every one a CA certificate that parses.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

#include "remote/openssl_ptr.h"
#include "remote/trust_anchors.h"
#include "support/temp_home.h"

namespace {

// DER of every certificate in a PEM text.
std::vector<std::string> certificates(const std::string& pem) {
  std::vector<std::string> out;
  // The memory BIO reads straight from pem, which stays alive for the whole loop; BioPtr frees the
  // BIO when the function returns.
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free_all);
  // PEM_read_bio_X509 returns null at the end of the text and also on a block it cannot parse, so
  // the loop ends at whichever comes first.
  while (X509* raw = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    X509Ptr cert(raw, X509_free);
    // Each anchor must be a CA; X509_check_ca returns 1 when the certificate's basic constraints
    // mark it as one.
    EXPECT_EQ(X509_check_ca(cert.get()), 1);
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_X509 allocates the DER buffer itself, which is why it is released
    // with OPENSSL_free once copied.
    const int size = i2d_X509(cert.get(), &der);
    out.emplace_back(reinterpret_cast<char*>(der), static_cast<std::size_t>(size));
    OPENSSL_free(der);
  }
  return out;
}

TEST(TrustAnchors, PublicAnchorsAroundTheStagingChainInOrder) {
  std::vector<std::string> expected;
  auto add = [&](const std::string& pem) {
    for (auto& der : certificates(pem)) expected.push_back(der);
  };
  const std::string dir = TRUST_ANCHOR_DIR;
  add(read_file(dir + "/01-icp-brasil-raiz-v2.pem"));
  add(read_file(dir + "/02-ac-srfb-v3.pem"));
  const std::string staging = STAGING_CA;
  if (!staging.empty()) add(read_file(staging));
  for (const char* name : {"06-isrg-root-x1.pem", "07-lets-encrypt-r3.pem", "08-lets-encrypt-r10.pem",
                           "09-lets-encrypt-r11.pem", "10-lets-encrypt-r12.pem",
                           "11-lets-encrypt-r13.pem", "12-lets-encrypt-r14.pem"})
    add(read_file(dir + "/" + name));
  // Two anchors before the staging chain plus seven after it make 9; 12 with staging means
  // STAGING_CA holds exactly three certificates, positions 3 to 5.
  ASSERT_EQ(expected.size(), staging.empty() ? 9u : 12u);

  std::vector<std::string> built;
  for (std::size_t i = 0; i < kTrustAnchorCount; ++i) {
    const auto one = certificates(kTrustAnchors[i]);
    // Every built-in entry must hold exactly one certificate; anchors are numbered from 1 to match
    // the file prefixes.
    EXPECT_EQ(one.size(), 1u) << "anchor " << i + 1;
    built.insert(built.end(), one.begin(), one.end());
  }
  // Comparing DER rather than PEM text ignores line wrapping, while still checking both the
  // content and the order.
  EXPECT_EQ(built, expected);
}

}  // namespace
