#include "objects/cert_dir.h"

#include <openssl/bio.h>
#include <openssl/err.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "objects/handles.h"
#include "objects/regular_file.h"

namespace {

constexpr const char* kCertDirSuffix = "/.config/ombrelin/certificados/";

struct BioFreer {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFreer>;

// Without HOME there is no directory at all: the path stays empty, so that
// opening it fails instead of falling back to some relative location.
std::string cert_dir_path() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return std::string();
  return std::string(home) + kCertDirSuffix;
}

}  // namespace

DirStream abrirDirCertificados() {
  const std::string path = cert_dir_path();
  if (path.empty()) return nullptr;
  return DirStream(opendir(path.c_str()));
}

std::string definirArqCertificado(CK_ULONG number) {
  std::string path = cert_dir_path();
  if (path.empty()) return path;
  return path + std::to_string(number) + ".cer";
}

namespace {

// A file that is no certificate is an answer, not an error to report
// later: what the failed parse queued is dropped, so that it neither shows
// up under an unrelated log line nor misleads the host application's own
// OpenSSL calls on this thread (SSL_get_error).
X509Ptr parse(BIO* bio) {
  ERR_set_mark();
  X509Ptr cert(d2i_X509_bio(bio, nullptr));
  if (cert) ERR_clear_last_mark();
  else ERR_pop_to_mark();
  return cert;
}

}  // namespace

X509Ptr analisarDer(const std::string& content) {
  if (content.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
  BioPtr bio(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
  if (!bio) return nullptr;
  return parse(bio.get());
}

X509Ptr analisarArquivo(FilePtr file) {
  if (!file) return nullptr;
  // The BIO takes the stream over and closes it when freed.
  BioPtr bio(BIO_new_fp(file.get(), BIO_CLOSE));
  if (!bio) return nullptr;
  file.release();
  return parse(bio.get());
}

std::optional<int32_t> extrairNumero(const char* entry_name) {
  if (std::strstr(entry_name, ".cer") == nullptr) return std::nullopt;
  errno = 0;
  const long number = std::strtol(entry_name, nullptr, 10);
  // Numbers the handle scheme cannot carry (negative, above 2^31 - 1, or
  // overflowing strtol) name no certificate the service could know.
  if (errno == ERANGE || number < 0 || static_cast<unsigned long>(number) > kMaxCertificateNumber)
    return std::nullopt;
  return static_cast<int32_t>(number);
}

std::vector<int32_t> listarCertificados() {
  std::vector<int32_t> numbers;
  DirStream dir = abrirDirCertificados();
  if (!dir) return numbers;
  while (const dirent* entry = readdir(dir.get())) {
    if (std::optional<int32_t> number = extrairNumero(entry->d_name)) numbers.push_back(*number);
  }
  return numbers;
}
