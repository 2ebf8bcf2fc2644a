// C_GetAttributeValue over the attribute table. Nothing is stored per
// object: every call answers from the handle's certificate file as it is
// at that moment.
#include <cstring>
#include <optional>
#include <string>

#include "core/module_state.h"
#include "objects/cert_cache.h"
#include "objects/cert_dir.h"
#include "objects/cert_values.h"
#include "objects/handles.h"
#include "objects/regular_file.h"

namespace {

enum class Source {
  kUlong,        // the row's constant as a CK_ULONG
  kBool,         // the row's constant as a CK_BBOOL
  kLabel,
  kFileContent,  // the certificate file byte for byte
  kIssuer,
  kSerial,
  kSubject,
  kNumber,       // the certificate number, as CKA_ID
  kModulus,
  kUntouched,    // not answered, and no error either
};

struct Answer {
  Source source;
  CK_ULONG constant;
};

struct AttributeRow {
  CK_ATTRIBUTE_TYPE type;
  Answer certificate;
  Answer key;
};

// The key object has no key material here: it answers with its
// certificate's names, serial, label, identifier and modulus, and is
// marked sensitive and not extractable.
constexpr AttributeRow kAttributes[] = {
    {CKA_CLASS, {Source::kUlong, CKO_CERTIFICATE}, {Source::kUlong, CKO_PRIVATE_KEY}},
    {CKA_TOKEN, {Source::kBool, CK_TRUE}, {Source::kBool, CK_TRUE}},
    {CKA_PRIVATE, {Source::kBool, CK_FALSE}, {Source::kBool, CK_TRUE}},
    {CKA_LABEL, {Source::kLabel, 0}, {Source::kLabel, 0}},
    {CKA_VALUE, {Source::kFileContent, 0}, {Source::kUntouched, 0}},
    {CKA_CERTIFICATE_TYPE, {Source::kUlong, CKC_X_509}, {Source::kUlong, CKC_X_509}},
    {CKA_ISSUER, {Source::kIssuer, 0}, {Source::kIssuer, 0}},
    {CKA_SERIAL_NUMBER, {Source::kSerial, 0}, {Source::kSerial, 0}},
    {CKA_KEY_TYPE, {Source::kUlong, CKK_RSA}, {Source::kUlong, CKK_RSA}},
    {CKA_SUBJECT, {Source::kSubject, 0}, {Source::kSubject, 0}},
    {CKA_ID, {Source::kNumber, 0}, {Source::kNumber, 0}},
    {CKA_SENSITIVE, {Source::kBool, CK_TRUE}, {Source::kBool, CK_TRUE}},
    {CKA_MODULUS, {Source::kModulus, 0}, {Source::kModulus, 0}},
    {CKA_EXTRACTABLE, {Source::kBool, CK_FALSE}, {Source::kBool, CK_FALSE}},
    {CKA_ALWAYS_AUTHENTICATE, {Source::kBool, CK_FALSE}, {Source::kBool, CK_FALSE}},
};

const AttributeRow* find_row(CK_ATTRIBUTE_TYPE type) {
  for (const AttributeRow& row : kAttributes) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

std::string ulong_bytes(CK_ULONG value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

std::optional<std::string> value_of(const Answer& answer, const Certificado& cert,
                                    CK_ULONG number) {
  switch (answer.source) {
    case Source::kUlong: return ulong_bytes(answer.constant);
    case Source::kBool: return std::string(1, static_cast<char>(answer.constant));
    case Source::kLabel: return cert.label;
    case Source::kIssuer: return cert.issuer;
    case Source::kSerial: return cert.serial;
    case Source::kSubject: return cert.subject;
    case Source::kNumber: return ulong_bytes(number);
    case Source::kModulus: return cert.modulus;
    case Source::kFileContent:
    case Source::kUntouched: break;
  }
  return std::nullopt;
}

// Unlike the cryptographic operations' outputs, a too-small entry learns
// the length it needs.
CK_RV deliver(CK_ATTRIBUTE& entry, const std::string& value) {
  const CK_ULONG len = value.size();
  if (entry.pValue == nullptr) {
    entry.ulValueLen = len;
    return CKR_OK;
  }
  if (entry.ulValueLen < len) {
    entry.ulValueLen = len;
    return CKR_BUFFER_TOO_SMALL;
  }
  if (len > 0) std::memcpy(entry.pValue, value.data(), len);
  entry.ulValueLen = len;
  return CKR_OK;
}

// The file as it lies on disk, bytes after the certificate included, for a
// file too large to have been kept whole. Its size is measured on the same
// open that reads it, so a file that grows meanwhile never writes past the
// caller's buffer.
CK_RV deliver_file(CK_ATTRIBUTE& entry, CK_ULONG number) {
  FilePtr file = abrirArquivoRegular(definirArqCertificado(number));
  CK_ULONG size = 0;
  if (!file || !medirArquivo(file.get(), size)) return CKR_DEVICE_ERROR;
  if (entry.pValue == nullptr) {
    entry.ulValueLen = size;
    return CKR_OK;
  }
  if (entry.ulValueLen < size) {
    entry.ulValueLen = size;
    return CKR_BUFFER_TOO_SMALL;
  }
  const std::size_t got = std::fread(entry.pValue, 1, size, file.get());
  entry.ulValueLen = size;
  return got == size ? CKR_OK : CKR_DEVICE_ERROR;
}

// The file's bytes were read together with the certificate, on the same
// open, so they are the content the other values come from.
CK_RV answer_entry(CK_ATTRIBUTE& entry, const ObjectRef& object, const Certificado& cert) {
  const AttributeRow* row = find_row(entry.type);
  if (row == nullptr) return CKR_ATTRIBUTE_TYPE_INVALID;
  const Answer& answer = object.is_key ? row->key : row->certificate;
  if (answer.source == Source::kUntouched) return CKR_OK;
  if (answer.source == Source::kFileContent) {
    if (cert.content) return deliver(entry, *cert.content);
    return deliver_file(entry, object.number);
  }
  std::optional<std::string> value = value_of(answer, cert, object.number);
  if (!value) return CKR_DEVICE_ERROR;
  return deliver(entry, *value);
}

}  // namespace

// Every entry is answered even after one fails; the result is the code of
// the last entry that failed.
extern "C" CK_RV C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                     CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (ulCount == 0 || pTemplate == nullptr) return CKR_ARGUMENTS_BAD;
    const ObjectRef object = resolve_handle(hObject);
    std::shared_ptr<const Certificado> cert = lerCertificado(object.number);
    if (!cert) return CKR_DEVICE_ERROR;
    CK_RV result = CKR_OK;
    for (CK_ULONG i = 0; i < ulCount; ++i) {
      if (CK_RV rv = answer_entry(pTemplate[i], object, *cert); rv != CKR_OK) result = rv;
    }
    return result;
  });
}
