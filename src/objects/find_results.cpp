#include "objects/find_results.h"

#include <cstring>
#include <optional>
#include <string>

#include "core/profile.h"
#include "objects/cert_cache.h"
#include "objects/cert_dir.h"
#include "objects/handles.h"
#include "objects/regular_file.h"
#include "objects/search_state.h"

namespace {

// Whether the Name's DER encoding begins with the wanted bytes.
bool name_starts_with(const std::optional<std::string>& der, const FindBytes& wanted) {
  if (!der || der->size() < wanted.len) return false;
  return std::memcmp(der->data(), wanted.data, wanted.len) == 0;
}

void append_certificate(std::vector<CK_OBJECT_HANDLE>& found, int32_t number) {
  found.push_back(certificate_handle(static_cast<CK_ULONG>(number)));
  if (lumavault_find_result == kFindAll) found.push_back(key_handle(static_cast<CK_ULONG>(number)));
}

using NameOf = std::optional<std::string> Certificado::*;

void by_name(std::vector<CK_OBJECT_HANDLE>& found, int32_t number, NameOf name,
             const FindBytes& wanted) {
  std::shared_ptr<const Certificado> cert = lerCertificado(static_cast<CK_ULONG>(number));
  if (!cert) return;
  if (name_starts_with((*cert).*name, wanted)) append_certificate(found, number);
}

// Whether the file holds exactly the wanted bytes. Its content is read only
// when the size already matches.
bool file_equals(const std::string& path, const FindBytes& wanted) {
  FilePtr file = abrirArquivoRegular(path);
  CK_ULONG size = 0;
  if (!file || !medirArquivo(file.get(), size) || size != wanted.len) return false;
  std::string content(size, '\0');
  if (std::fread(content.data(), 1, size, file.get()) != size) return false;
  return std::memcmp(content.data(), wanted.data, size) == 0;
}

void list_all(std::vector<CK_OBJECT_HANDLE>& found, bool certificates, bool keys) {
  for (int32_t number : listarCertificados()) {
    if (certificates) found.push_back(certificate_handle(static_cast<CK_ULONG>(number)));
    if (keys) found.push_back(key_handle(static_cast<CK_ULONG>(number)));
  }
}

// An identifier outside the certificate numbers names no file, and its
// handle arithmetic would land on some other object (CKA_ID 0x80000005
// would be the key of certificate 5), so it finds nothing.
bool id_in_range() { return lumavault_find_id <= kMaxCertificateNumber; }

}  // namespace

void _find(MatchOperation match, std::vector<CK_OBJECT_HANDLE>& found) {
  for (int32_t number : listarCertificados()) match(found, number);
}

void _by_issuer(std::vector<CK_OBJECT_HANDLE>& found, int32_t number) {
  by_name(found, number, &Certificado::issuer, lumavault_find_issuer);
}

void _by_subject(std::vector<CK_OBJECT_HANDLE>& found, int32_t number) {
  by_name(found, number, &Certificado::subject, lumavault_find_subject);
}

// Only the certificate object carries CKA_VALUE, so only its handle is
// delivered, whatever the class code.
void _by_value(std::vector<CK_OBJECT_HANDLE>& found, int32_t number) {
  if (file_equals(definirArqCertificado(static_cast<CK_ULONG>(number)), lumavault_find_value))
    found.push_back(certificate_handle(static_cast<CK_ULONG>(number)));
}

namespace {

std::vector<CK_OBJECT_HANDLE> strict_results() {
  std::vector<CK_OBJECT_HANDLE> found;
  if (lumavault_find_result == kFindKeys) {
    // Keys carry no names or value of their own to search by: only the
    // identifier narrows them, and it needs no directory.
    if (lumavault_find_id != 0) {
      if (id_in_range()) found.push_back(key_handle(lumavault_find_id));
    } else {
      list_all(found, false, true);
    }
    return found;
  }
  if (lumavault_find_result != kFindCertificates && lumavault_find_result != kFindAll) return found;

  // The first criterion present wins; the others are ignored.
  if (lumavault_find_issuer.data != nullptr) {
    _find(_by_issuer, found);
  } else if (lumavault_find_subject.data != nullptr) {
    _find(_by_subject, found);
  } else if (lumavault_find_value.data != nullptr) {
    _find(_by_value, found);
  } else if (lumavault_find_id != 0) {
    if (id_in_range()) found.push_back(certificate_handle(lumavault_find_id));
  } else {
    list_all(found, true, lumavault_find_result == kFindAll);
  }
  return found;
}

using BuildResults = std::vector<CK_OBJECT_HANDLE> (*)();
constexpr BuildResults kBuildResults[kProfileCount] = {strict_results, montarResultadosCompat};

}  // namespace

std::vector<CK_OBJECT_HANDLE> montarResultados() { return kBuildResults[profile_index()](); }
