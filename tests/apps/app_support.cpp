/*
 * Test support for running the module's programs as child processes: run_app captures a program's
 * combined output and exit status, BackgroundApp keeps one running beside the test, and
 * ClientAuthServer starts openssl s_server demanding a client certificate on a free loopback port.
 * TokenOwner issues a test CA and certificates with their key files, InstalledModule installs the
 * built module into a temporary prefix opened to every user, and the OpenSSL helpers at the end
 * recover, verify and digest so tests can check the signatures produced.
 */
#include "apps/app_support.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace testcerts;

namespace {

// Empty items are dropped: "A=1||B=2" gives two entries and an empty text none.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string item; std::getline(in, item, separator);)
    if (!item.empty()) out.push_back(item);
  return out;
}

// Root of the machine, not root of a user namespace that the test network
// made for an unprivileged user: only the former can become nobody.
bool machine_root() {
  if (geteuid() != 0) return false;
  std::ifstream map("/proc/self/uid_map");
  unsigned long inside = 1, outside = 1, count = 0;
  map >> inside >> outside >> count;
  // The initial user namespace maps the whole id range onto itself, so its uid_map reads 0 0
  // 4294967295; a user namespace maps a smaller range or another outside id, and an unreadable
  // file keeps the starting values, which fail the check.
  return inside == 0 && outside == 0 && count == 4294967295UL;
}

std::string serial_decimal(const std::string& serial_hex) {
  BIGNUM* bn = nullptr;
  // BN_hex2bn answers the number of hex digits it read, so 0 means none were read; "0A" ends up as
  // "10".
  if (BN_hex2bn(&bn, serial_hex.c_str()) == 0) throw std::runtime_error("serial");
  char* text = BN_bn2dec(bn);
  std::string out(text);
  OPENSSL_free(text);
  BN_free(bn);
  return out;
}

void write_key_pem(EVP_PKEY* key, const std::string& path) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(path.c_str(), "w"), BIO_free);
  // The key is written unencrypted, with no cipher and no pass phrase.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    throw std::runtime_error("cannot write " + path);
}

using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

PKeyCtx verify_context(const std::string& cert_der) {
  Cert cert = der_cert(cert_der);
  PKey key(X509_get_pubkey(cert.get()));
  // EVP_PKEY_CTX_new takes its own reference to the key, so the context outlives key and cert
  // here.
  return PKeyCtx(EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
}

}  // namespace

BackgroundApp::BackgroundApp(const std::vector<std::string>& argv,
                             const std::vector<std::string>& env) {
  const std::string log = dir_ / "output";
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  // The child reads from /dev/null and writes both output streams to the output file, which
  // output() reads back; env entries are added to the inherited environment, and 127 is the exit
  // status when exec fails.
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    for (const std::string& entry : env) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  pid_ = pid;
}

BackgroundApp::~BackgroundApp() {
  // waitpid reaps the child, so it has exited before the object is gone.
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

bool BackgroundApp::wait_listening(int port) const {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < give_up) {
    // A child that has already exited can never listen: give up at once instead of waiting out the
    // 20 seconds.
    if (waitpid(pid_, nullptr, WNOHANG) != 0) return false;
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    // Each probe is a plain connect on a new socket, closed at once; the loop retries every 20 ms.
    const bool up = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    if (up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string BackgroundApp::output() const { return read_file(dir_ / "output"); }

int free_port() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Binding to port 0 lets the kernel choose a free port, which getsockname reads back; the socket
  // is closed so the server can bind that port, which stays free only until something else takes
  // it.
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(s);
    throw std::runtime_error("no free port");
  }
  close(s);
  return ntohs(address.sin_port);
}

// s_server must get a client certificate chaining to client_ca (-Verify 1, -verify_return_error)
// and answers with a status page (-www); version goes through as its last argument. server_'s
// arguments read port_, so port_ must be declared before server_.
ClientAuthServer::ClientAuthServer(const std::string& client_ca, const std::string& version)
    : port_(free_port()),
      server_({APP_OPENSSL, "s_server", "-accept", "127.0.0.1:" + std::to_string(port_), "-cert",
               test_pki("server.pem"), "-key", test_pki("server.key"), "-cert_chain",
               test_pki("staging-chain.pem"), "-Verify", "1", "-verify_return_error", "-CAfile",
               client_ca, "-www", version}) {
  // A server that exits at start, for example on a bad argument, fails the constructor with its
  // own output.
  if (!server_.wait_listening(port_))
    throw std::runtime_error("openssl s_server did not start: " + server_.output());
}

std::string ClientAuthServer::url() const {
  return "https://tes.ombrelin.test:" + std::to_string(port_) + "/";
}

std::string object_url(const TokenCert& c, const std::string& type) {
  static const char* const kHex = "0123456789abcdef";
  std::string id;
  // CKA_ID: the certificate number as 8 bytes in host order.
  for (unsigned long n = c.number, i = 0; i < 8; ++i, n >>= 8) {
    id += '%';
    id += kHex[(n >> 4) & 15];
    id += kHex[n & 15];
  }
  return "pkcs11:token=Ombrelin;id=" + id + ";type=" + type;
}

std::string write_cert_pem(const TokenCert& c, const TempDir& dir) {
  const std::string path = dir / ("cert-" + std::to_string(c.number) + ".pem");
  write_file(path, to_pem(der_cert(c.der).get()));
  return path;
}

std::string write_public_key_pem(const TokenCert& c, const TempDir& dir) {
  const std::string path = dir / ("public-" + std::to_string(c.number) + ".pem");
  Cert cert = der_cert(c.der);
  PKey key(X509_get_pubkey(cert.get()));
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(path.c_str(), "w"), BIO_free);
  if (!bio || !key || PEM_write_bio_PUBKEY(bio.get(), key.get()) != 1)
    throw std::runtime_error("cannot write " + path);
  return path;
}

Cert der_cert(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  Cert cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  // Invalid DER throws, so callers never get a null Cert.
  if (!cert) throw std::runtime_error("not a certificate");
  return cert;
}

AppResult run_app(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  // Build-time entries come first and the caller's after, so a caller's entry replaces one of the
  // same name.
  std::vector<std::string> full_env = split(OMBRELIN_APP_ENV, '|');
  full_env.insert(full_env.end(), env.begin(), env.end());
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    // stdout and stderr share one pipe, so output holds both in the order written.
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    for (const std::string& entry : full_env) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent's write end must be closed, or read would never see end of file.
  close(out[1]);
  AppResult result;
  char chunk[4096];
  // The pipe is drained before waitpid: a child filling the pipe would otherwise block on its
  // write while the parent waits for it to exit.
  for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) result.output.append(chunk, n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by signal maps to 128 plus its number, e.g. 137 for SIGKILL, as shells report it.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

AppResult run_app_unprivileged(const std::vector<std::string>& argv,
                               const std::vector<std::string>& env) {
  // Only the machine's root is run as nobody, with groups cleared; any other user, root of a user
  // namespace included, runs the program unchanged.
  if (!machine_root()) return run_app(argv, env);
  std::vector<std::string> as_nobody = {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                        "--clear-groups"};
  as_nobody.insert(as_nobody.end(), argv.begin(), argv.end());
  return run_app(as_nobody, env);
}

void open_to_all(const std::string& path) {
  constexpr fs::perms kReadWrite = fs::perms::owner_read | fs::perms::owner_write |
                                   fs::perms::group_read | fs::perms::group_write |
                                   fs::perms::others_read | fs::perms::others_write;
  // Permissions are only added: directories get every bit so others can enter and create in them,
  // files get read and write for all and keep any execute bits.
  const auto open = [&](const fs::path& p) {
    fs::permissions(p, fs::is_directory(p) ? fs::perms::all : kReadWrite, fs::perm_options::add);
  };
  open(path);
  for (const auto& entry : fs::recursive_directory_iterator(path)) open(entry.path());
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "ombrelin-app-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place and creates the directory with owner-only access.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Errors are ignored so the destructor never throws; a leftover directory only costs space.
  fs::remove_all(path_, ignored);
}

TokenOwner::TokenOwner() : ca_key_(make_rsa_key()) {
  // The CA is made without an issuer certificate or key and is written to ca.pem in the work
  // directory.
  ca_cert_ = make_cert(
      {ca_key_.get(), "1", {{"O", "Ombrelin Teste"}, {"CN", "AC Teste"}}, nullptr, nullptr, true});
  ca_file_ = work_ / "ca.pem";
  write_file(ca_file_, to_pem(ca_cert_.get()));
}

const TokenCert& TokenOwner::issue(unsigned long number, const std::string& serial_hex,
                                   const std::string& cn) {
  TokenCert c;
  c.number = number;
  // The label puts the serial in decimal before the common name: serial "0A" and name "T" give
  // "(10) T".
  c.label = "(" + serial_decimal(serial_hex) + ") " + cn;
  c.key = make_rsa_key();
  Cert cert = make_cert({c.key.get(),
                         serial_hex,
                         {{"O", "Ombrelin Teste"}, {"CN", cn}},
                         ca_cert_.get(),
                         ca_key_.get(),
                         false});
  c.der = to_der(cert.get());
  // Each certificate gets a fresh key; number 3 gives key-3.pem in the work directory and 3.cer,
  // the DER certificate, in the home's certificate directory.
  c.key_file = work_ / ("key-" + std::to_string(number) + ".pem");
  write_key_pem(c.key.get(), c.key_file);
  write_file(home_.cert_dir() + "/" + std::to_string(number) + ".cer", c.der);
  certs_.push_back(std::move(c));
  return certs_.back();
}

ServiceOptions TokenOwner::accepting_service() const {
  ServiceOptions options = replying(
      R"({"post": [{"json": {"id": 4242, "notificacaoEnviada": false}, "times": 50}],)"
      R"( "status": [{"json": {"status": "ACEITO", "desafioAssinado": ""}, "sign": true, "times": 50}]})");
  // Keys are listed by certificate number for those issued so far; certificates issued after this
  // call are not in the options.
  for (const TokenCert& c : certs_) options.keys[c.number] = c.key_file;
  return options;
}

InstalledModule::InstalledModule() {
  const AppResult install =
      run_app({OMBRELIN_CMAKE, "--install", OMBRELIN_BUILD_DIR, "--prefix", prefix.path()});
  if (install.status != 0) throw std::runtime_error("cmake --install failed: " + install.output);
  // Both paths sit under the prefix; open_to_all then lets an unprivileged run read the whole
  // installed tree.
  library = prefix / OMBRELIN_INSTALL_LIBDIR "/pkcs11/libombrelinp11.so";
  module_file = prefix / "share/p11-kit/modules/ombrelin.module";
  open_to_all(prefix.path());
}

std::string pkcs1_recover(const std::string& cert_der, const std::string& signature) {
  PKeyCtx ctx = verify_context(cert_der);
  if (!ctx || EVP_PKEY_verify_recover_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
    return "";
  // Recovered data is never longer than the signature, so a buffer of its size suffices and len
  // shrinks to what was recovered; any failure answers an empty string.
  std::string out(signature.size(), '\0');
  size_t len = out.size();
  if (EVP_PKEY_verify_recover(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                              reinterpret_cast<const unsigned char*>(signature.data()),
                              signature.size()) != 1)
    return "";
  out.resize(len);
  return out;
}

bool pss_verifies(const std::string& cert_der, const std::string& digest,
                  const std::string& signature, const char* md, int saltlen) {
  PKeyCtx ctx = verify_context(cert_der);
  const EVP_MD* type = EVP_get_digestbyname(md);
  // The same digest serves the message and MGF1; any failing step, or an unknown digest name,
  // answers false.
  return ctx && type && EVP_PKEY_verify_init(ctx.get()) == 1 &&
         EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PSS_PADDING) == 1 &&
         EVP_PKEY_CTX_set_signature_md(ctx.get(), type) == 1 &&
         EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), type) == 1 &&
         EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), saltlen) == 1 &&
         EVP_PKEY_verify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                         signature.size(), reinterpret_cast<const unsigned char*>(digest.data()),
                         digest.size()) == 1;
}

std::string digest(const char* md, const std::string& data) {
  // The buffer fits any digest and is cut to the real length, e.g. 32 bytes for SHA256; failure
  // throws.
  std::string out(EVP_MAX_MD_SIZE, '\0');
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(out.data()), &len,
                 EVP_get_digestbyname(md), nullptr) != 1)
    throw std::runtime_error(std::string("digest ") + md);
  out.resize(len);
  return out;
}

std::string sha256_digest_info(const std::string& data) {
  static const char kPrefix[] =
      "\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20";
  // The prefix holds a zero byte, so its length comes from sizeof, less the terminator, not from
  // its text.
  return std::string(kPrefix, sizeof kPrefix - 1) + digest("SHA256", data);
}

std::string hex(const std::string& bytes) {
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    // Lower-case hex, two characters per byte: bytes 0x0f 0xa0 give "0fa0".
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  // Searching again from one past each match counts overlapping matches: "aa" occurs twice in
  // "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}
