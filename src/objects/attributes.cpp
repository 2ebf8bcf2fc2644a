// C_GetAttributeValue over the attribute tables. Nothing is stored per
// object: every call answers from the handle's certificate file as it is
// at that moment.
#include <cstring>
#include <optional>
#include <string>

#include "core/module_state.h"
#include "objects/attribute_table.h"
#include "objects/cert_cache.h"
#include "objects/cert_dir.h"
#include "objects/handles.h"
#include "objects/regular_file.h"

namespace {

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

// A type the object does not have. The strict profile has always left the
// caller's length as it was; Cryptoki wants CK_UNAVAILABLE_INFORMATION.
CK_RV refuse(CK_ATTRIBUTE& entry, const AttributeTable& table) {
  if (table.absent == Absent::kLengthUnavailable) entry.ulValueLen = CK_UNAVAILABLE_INFORMATION;
  return CKR_ATTRIBUTE_TYPE_INVALID;
}

// The file's bytes were read together with the certificate, on the same
// open, so they are the content the other values come from.
CK_RV answer_entry(CK_ATTRIBUTE& entry, const ObjectRef& object, const Certificado& cert) {
  const AttributeTable& table = attribute_table(object.kind);
  const AttributeRow* row = find_row(table, entry.type);
  if (row == nullptr) return refuse(entry, table);
  switch (row->source) {
    case Source::kUntouched: return CKR_OK;
    case Source::kSensitive:
      entry.ulValueLen = CK_UNAVAILABLE_INFORMATION;
      return CKR_ATTRIBUTE_SENSITIVE;
    case Source::kFileContent:
      if (cert.content) return deliver(entry, *cert.content);
      return deliver_file(entry, object.number);
    default: break;
  }
  const AttributeValue value = attribute_value(*row, object.number, &cert);
  switch (value.outcome) {
    case Outcome::kValue: return deliver(entry, value.bytes);
    case Outcome::kNotHeld: return refuse(entry, table);
    case Outcome::kUnreadable: break;
  }
  return CKR_DEVICE_ERROR;
}

}  // namespace

// Every entry is answered even after one fails; the result is the code of
// the last entry that failed. The strict profile gives every handle a
// meaning; the compatible one only those its objects have.
extern "C" CK_RV C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                     CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    if (ulCount == 0 || pTemplate == nullptr) return CKR_ARGUMENTS_BAD;
    const std::optional<ObjectRef> object = resolve_handle(hObject);
    if (!object) return CKR_OBJECT_HANDLE_INVALID;
    std::shared_ptr<const Certificado> cert = lerCertificado(object->number);
    if (!cert) return CKR_DEVICE_ERROR;
    CK_RV result = CKR_OK;
    for (CK_ULONG i = 0; i < ulCount; ++i) {
      if (CK_RV rv = answer_entry(pTemplate[i], *object, *cert); rv != CKR_OK) result = rv;
    }
    return result;
  });
}
