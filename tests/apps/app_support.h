// What the application tests share: running a real PKCS #11 application as
// a child process, a test CA that issues the token's certificates into a
// temporary HOME while the test signing service holds their keys, the
// module installed into a prefix of the test's own, and checks of the
// signatures the applications bring back.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/signing_service.h"
#include "support/temp_home.h"
#include "support/test_certs.h"

struct AppResult {
  int status = -1;     // exit code; 128 + signal number when killed by one
  std::string output;  // stdout and stderr together
};

// Runs argv[0] (looked up in PATH) with the process's environment plus
// `env` ("NAME=value" entries) and stdin from /dev/null. A sanitized module
// gets the sanitizer runtime preloaded into the application.
AppResult run_app(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

// The same as an unprivileged user when the test runs as root: p11-kit
// reads no user configuration for root.
AppResult run_app_unprivileged(const std::vector<std::string>& argv,
                               const std::vector<std::string>& env = {});

// Lets every user read and write the tree at path (the unprivileged
// applications read the HOME and the installed module, and the module
// writes its log into the HOME).
void open_to_all(const std::string& path);

// A temporary directory, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// One certificate of the token: file N.cer in the HOME's certificate
// directory, issued by the test CA, its private key in a PEM file for the
// test signing service.
struct TokenCert {
  unsigned long number = 0;
  std::string label;     // as the token labels it: "(serial) CN"
  std::string der;       // the file's content
  std::string key_file;  // private key, PEM
  testcerts::PKey key;
};

// A CA made at test time and the HOME whose certificates it issued.
class TokenOwner {
 public:
  TokenOwner();
  // Issues certificate `number` with this serial number (hex) and common
  // name, and writes it as N.cer.
  const TokenCert& issue(unsigned long number, const std::string& serial_hex,
                         const std::string& cn);
  const std::vector<TokenCert>& certs() const { return certs_; }
  const std::string& ca_file() const { return ca_file_; }  // PEM
  const TempHome& home() const { return home_; }
  const TempDir& work() const { return work_; }
  // Turns the compatible profile on for the applications started after
  // this, as `ombrelin compat on` does.
  void compat_profile() const { home_.write_config("perfil", "compat\n"); }
  // A signing service that accepts every signature request at once and
  // signs with the key of the certificate named in it.
  ServiceOptions accepting_service() const;

 private:
  TempHome home_;
  TempDir work_;
  testcerts::PKey ca_key_;
  testcerts::Cert ca_cert_;
  std::string ca_file_;
  std::vector<TokenCert> certs_;
};

// The module installed with cmake --install into a prefix of its own.
struct InstalledModule {
  InstalledModule();
  TempDir prefix;
  std::string library;      // absolute path of the installed library
  std::string module_file;  // the installed p11-kit module file
};

// A program running in the background for the life of the object (a
// server the application under test talks to), with the process's
// environment plus `env` and its output collected in a file. Sanitizer
// settings are not added: servers do not load the module.
class BackgroundApp {
 public:
  explicit BackgroundApp(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env = {});
  ~BackgroundApp();  // SIGTERM, then waits for it
  BackgroundApp(const BackgroundApp&) = delete;
  BackgroundApp& operator=(const BackgroundApp&) = delete;

  // Until something accepts connections on 127.0.0.1:port, at most 20 s;
  // false when the program ended or the time ran out.
  bool wait_listening(int port) const;
  // Stdout and stderr so far.
  std::string output() const;

 private:
  TempDir dir_;
  int pid_ = -1;
};

// A TCP port on 127.0.0.1 that nothing listens on now.
int free_port();

// openssl s_server on a free loopback port for the life of the object, with
// the test PKI's server certificate (it names the test hosts, which resolve
// to loopback in the test network) and its chain. It demands a client
// certificate that client_ca issued and answers "GET /" with a page that
// shows the client certificate it verified. version: "-tls1_2", "-tls1_3".
class ClientAuthServer {
 public:
  ClientAuthServer(const std::string& client_ca, const std::string& version);
  int port() const { return port_; }
  // https://tes.ombrelin.test:PORT/
  std::string url() const;
  std::string output() const { return server_.output(); }

 private:
  int port_;
  BackgroundApp server_;
};

// The PKCS #11 URL of certificate c's private key ("private"), public key
// ("public") or certificate ("cert") as a user types it: the token by its
// label, the object by its CKA_ID.
std::string object_url(const TokenCert& c, const std::string& type);

// The certificate, and its public key, as PEM files in dir; their paths.
std::string write_cert_pem(const TokenCert& c, const TempDir& dir);
std::string write_public_key_pem(const TokenCert& c, const TempDir& dir);

testcerts::Cert der_cert(const std::string& der);

// Signature checks against the public key of a DER certificate.
// RSA PKCS #1 v1.5: the data the signature carries, or "" when it does
// not verify.
std::string pkcs1_recover(const std::string& cert_der, const std::string& signature);
// RSA-PSS over a digest made with md, with MGF1 of the same digest and a
// salt of saltlen bytes.
bool pss_verifies(const std::string& cert_der, const std::string& digest,
                  const std::string& signature, const char* md, int saltlen);

// The digest of data with md ("SHA256", ...).
std::string digest(const char* md, const std::string& data);
// The DER DigestInfo of data's SHA-256 digest: what a PKCS #1 v1.5
// signature with SHA-256 carries.
std::string sha256_digest_info(const std::string& data);
std::string hex(const std::string& bytes);
size_t occurrences(const std::string& text, const std::string& what);
