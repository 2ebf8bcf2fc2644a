// OpenSC's pkcs11-tool lists the token's objects and reads certificates
// back by ID. It pages through search results one handle at a time, so it
// sees every object only if no result is lost between calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/temp_home.h"
#include "support/test_certs.h"

namespace {

using namespace testcerts;

// Runs pkcs11-tool on the module with the process's HOME; stdout and
// stderr together.
std::string run_tool(const std::string& args, int& status) {
  const std::string command = std::string(TOOL_ENV) + PKCS11_TOOL + " --module " +
                              OMBRELIN_MODULE_PATH + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::string();
  std::string out;
  char chunk[4096];
  while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
  status = pclose(pipe);
  return out;
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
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

  int status = -1;
  const std::string listing = run_tool("-O", status);
  EXPECT_EQ(status, 0) << listing;
  for (const Listed& l : kListed) {
    SCOPED_TRACE(l.file);
    const std::string cert_block = std::string("Certificate Object; type = X.509 cert\n") +
                                   "  label:      " + l.label + "\n";
    const std::string key_block =
        std::string("Private Key Object; RSA \n") + "  label:      " + l.label + "\n" +
        "  ID:         " + l.id_hex + "\n";
    EXPECT_NE(listing.find(cert_block), std::string::npos) << listing;
    EXPECT_NE(listing.find(std::string("  ID:         ") + l.id_hex), std::string::npos);
    EXPECT_NE(listing.find(key_block), std::string::npos) << listing;

    const std::string out = home.home() + "/out.der";
    const std::string read =
        run_tool(std::string("--read-object --type cert --id ") + l.id_hex + " -o " + out, status);
    EXPECT_EQ(status, 0) << read;
    EXPECT_EQ(read_file(out), read_file(home.cert_dir() + "/" + l.file));
  }
  EXPECT_EQ(occurrences(listing, "Certificate Object;"), 3u);
  EXPECT_EQ(occurrences(listing, "Private Key Object;"), 3u);

  // The short form of an ID names the same certificate.
  const std::string out = home.home() + "/short.der";
  const std::string read = run_tool("--read-object --type cert --id 0c -o " + out, status);
  EXPECT_EQ(status, 0) << read;
  EXPECT_EQ(read_file(out), read_file(home.cert_dir() + "/12.cer"));
}

}  // namespace
