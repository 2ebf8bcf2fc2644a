// OpenSC's pkcs11-tool lists the token's objects and reads certificates
// back by ID. It pages through search results one handle at a time, so it
// sees every object only if no result is lost between calls. It also draws
// random bytes and digests files through the token.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/app_support.h"

namespace {

using namespace testcerts;

AppResult tool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {APP_PKCS11_TOOL, "--module", OMBRELIN_MODULE_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_app(argv);
}

struct Listed {
  const char* file;
  const char* serial_hex;
  const char* cn;
  const char* label;
  const char* id_hex;  // CKA_ID as pkcs11-tool prints it: 8 bytes, host order
};

const Listed kListed[] = {
    {"12.cer", "A1B", "RADIZ RERAV", "(2587) RADIZ RERAV", "0c00000000000000"},
    {"4711.cer", "C511223344556677", "Segundo Titular", "(14200168703661008503) Segundo Titular",
     "6712000000000000"},
    {"300.cer", "3", "Terceiro", "(3) Terceiro", "2c01000000000000"},
};

TEST(Pkcs11Tool, ListsEveryObjectAndReadsCertificatesBack) {
  TempHome home;
  PKey key = make_rsa_key();
  for (const Listed& l : kListed) {
    Cert cert = make_cert({key.get(), l.serial_hex, {{"CN", l.cn}}});
    write_file(home.cert_dir() + "/" + l.file, to_der(cert.get()) + "trailing");
  }

  const AppResult listing = tool({"-O"});
  EXPECT_EQ(listing.status, 0) << listing.output;
  for (const Listed& l : kListed) {
    SCOPED_TRACE(l.file);
    const std::string cert_block =
        std::string("Certificate Object; type = X.509 cert\n") + "  label:      " + l.label + "\n";
    const std::string key_block = std::string("Private Key Object; RSA \n") +
                                  "  label:      " + l.label + "\n" + "  ID:         " + l.id_hex +
                                  "\n";
    EXPECT_NE(listing.output.find(cert_block), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find(std::string("  ID:         ") + l.id_hex), std::string::npos);
    EXPECT_NE(listing.output.find(key_block), std::string::npos) << listing.output;

    const std::string out = home.home() + "/out.der";
    const AppResult read = tool({"--read-object", "--type", "cert", "--id", l.id_hex, "-o", out});
    EXPECT_EQ(read.status, 0) << read.output;
    EXPECT_EQ(read_file(out), read_file(home.cert_dir() + "/" + l.file));
  }
  EXPECT_EQ(occurrences(listing.output, "Certificate Object;"), 3u);
  EXPECT_EQ(occurrences(listing.output, "Private Key Object;"), 3u);

  // The short form of an ID names the same certificate.
  const std::string out = home.home() + "/short.der";
  const AppResult read = tool({"--read-object", "--type", "cert", "--id", "0c", "-o", out});
  EXPECT_EQ(read.status, 0) << read.output;
  EXPECT_EQ(read_file(out), read_file(home.cert_dir() + "/12.cer"));
}

// What a security reviewer tries first: random bytes that differ from draw
// to draw, and a SHA-1 of a file (fed in many C_DigestUpdate calls) that
// OpenSSL agrees with.
TEST(Pkcs11Tool, DrawsRandomBytesAndDigestsFiles) {
  TempHome home;
  const std::string first = home.home() + "/random1", second = home.home() + "/random2";
  for (const std::string& out : {first, second}) {
    const AppResult drawn = tool({"--generate-random", "32", "-o", out});
    EXPECT_EQ(drawn.status, 0) << drawn.output;
    EXPECT_EQ(read_file(out).size(), 32u);
  }
  EXPECT_NE(read_file(first), read_file(second));

  std::string data(100000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + i / 256);
  const std::string in = home.home() + "/data", out = home.home() + "/data.sha1";
  write_file(in, data);
  const AppResult hashed = tool({"--hash", "-m", "SHA-1", "-i", in, "-o", out});
  EXPECT_EQ(hashed.status, 0) << hashed.output;
  EXPECT_EQ(hex(read_file(out)), hex(digest("SHA1", data)));
}

}  // namespace
