// Object search in the compatible profile: an object is found when every
// entry of the template holds exactly the value C_GetAttributeValue would
// answer for that object, read from the same attribute tables.
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

#include "objects/attribute_table.h"
#include "objects/cert_cache.h"
#include "objects/cert_dir.h"
#include "objects/find_results.h"
#include "objects/handles.h"
#include "objects/regular_file.h"
#include "objects/search_state.h"

namespace {

struct KindHandle {
  ObjectKind kind;
  CK_OBJECT_HANDLE (*handle)(CK_ULONG number);
};

// The objects of one certificate number, in the order they are delivered.
constexpr KindHandle kObjects[] = {
    {ObjectKind::kCertificate, certificate_handle},
    {ObjectKind::kPrivateKey, key_handle},
    {ObjectKind::kPublicKey, public_key_handle},
};

// The certificate of one number, read only when an entry needs it and then
// once for all of the number's objects.
class CertOnDemand {
 public:
  explicit CertOnDemand(CK_ULONG number) : number_(number) {}
  const Certificado* get() {
    if (!read_) {
      cert_ = lerCertificado(number_);
      read_ = true;
    }
    return cert_.get();
  }

 private:
  CK_ULONG number_;
  bool read_ = false;
  std::shared_ptr<const Certificado> cert_;
};

// A file too large to have been kept whole is read again to compare.
bool file_equals(CK_ULONG number, const std::string& wanted) {
  FilePtr file = abrirArquivoRegular(definirArqCertificado(number));
  CK_ULONG size = 0;
  if (!file || !medirArquivo(file.get(), size) || size != wanted.size()) return false;
  std::string content;
  return lerAteOFim(file.get(), content, size) && content == wanted;
}

bool entry_matches(const FindEntry& entry, const AttributeRow& row, CK_ULONG number,
                   CertOnDemand& cert) {
  switch (row.source) {
    case Source::kUntouched:
    case Source::kSensitive: return false;  // no value to compare
    case Source::kFileContent: {
      const Certificado* values = cert.get();
      if (values == nullptr) return false;
      if (values->content) return *values->content == entry.value;
      return file_equals(number, entry.value);
    }
    default: break;
  }
  const Certificado* values = nullptr;
  if (!from_handle(row.source)) {
    values = cert.get();
    if (values == nullptr) return false;  // no certificate, no value to compare
  }
  const AttributeValue value = attribute_value(row, number, values);
  return value.outcome == Outcome::kValue && value.bytes == entry.value;
}

// The entries that follow from the handle decide first, so that a search
// by class, key type, identifier or flags parses no certificate.
bool object_matches(ObjectKind kind, CK_ULONG number, CertOnDemand& cert) {
  const AttributeTable& table = attribute_table(kind);
  for (bool handle_pass : {true, false}) {
    for (const FindEntry& entry : lumavault_find_template) {
      const AttributeRow* row = find_row(table, entry.type);
      if (row == nullptr) return false;  // an attribute this object does not have
      if (from_handle(row->source) != handle_pass) continue;
      if (!entry_matches(entry, *row, number, cert)) return false;
    }
  }
  return true;
}

}  // namespace

// A number listed twice (12.cer and 12.cer.bak) names the same objects, so
// they are delivered once.
std::vector<CK_OBJECT_HANDLE> montarResultadosCompat() {
  std::vector<CK_OBJECT_HANDLE> found;
  std::unordered_set<int32_t> seen;
  for (int32_t listed : listarCertificados()) {
    if (!seen.insert(listed).second) continue;
    const CK_ULONG number = static_cast<CK_ULONG>(listed);
    CertOnDemand cert(number);
    for (const KindHandle& object : kObjects) {
      if (object_matches(object.kind, number, cert)) found.push_back(object.handle(number));
    }
  }
  return found;
}
