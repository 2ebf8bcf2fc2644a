// The certificate directory as the module lists it: each entry walked with
// the module's own directory stream and name rule, each number read through
// the module's own certificate reading, so that every line says what
// C_FindObjects and C_Sign will see.
#include <dirent.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "objects/cert_cache.h"
#include "objects/cert_dir.h"
#include "objects/cert_values.h"
#include "objects/regular_file.h"
#include "status_checks.h"
#include "status_x509.h"

namespace {

// The module's signatures are 256 bytes: only a 2048-bit RSA key matches
// them.
constexpr int kSigningKeyBits = 2048;

// A directory entry as the module's name rule sees it.
struct Entry {
  std::string name;
  std::optional<int32_t> number;  // nothing: the module does not list it
};

std::string canonical_name(int32_t number) { return std::to_string(number) + ".cer"; }

// The directory, worked out from the module's own file path builder.
std::string certificate_dir() {
  // The builder's path for certificate 0 ends in "0.cer". Cutting those five characters leaves the
  // directory with its trailing slash, which is why callers append entry names directly.
  std::string path = definirArqCertificado(0);
  // Empty when the builder has no path. check_certificates reports this as HOME not being set.
  if (path.empty()) return path;
  path.resize(path.size() - canonical_name(0).size());
  return path;
}

// Entries come in readdir order, so the report lists them in directory order. extrairNumero
// decides which names the module lists.
std::vector<Entry> list_entries(DIR* dir) {
  std::vector<Entry> entries;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    entries.push_back({entry->d_name, extrairNumero(entry->d_name)});
  }
  return entries;
}

// The shared fix for a directory missing or holding no listed certificate.
const std::string kPutCertificates =
    "put each certificate there as N.cer, DER encoded, N being its certificate number";

// Why the module cannot read certificate file `path`, and the fix.
std::pair<std::string, std::string> unreadable(const std::string& path, const std::string& name,
                                               int32_t number) {
  struct stat info;
  // The causes are tried from the outside in: missing, directory, not a regular file, not
  // openable, and only then the content.
  if (stat(path.c_str(), &info) != 0)
    return {name + " cannot be found", "put the certificate back as " + path};
  if (S_ISDIR(info.st_mode))
    return {name + " is a directory, not a certificate file",
            "move " + path + " out of the certificate directory"};
  if (!S_ISREG(info.st_mode))
    return {name + " is not a regular file",
            "replace " + path + " with the certificate's DER file"};
  FilePtr file = abrirArquivoRegular(path);
  if (!file) return {name + " cannot be read", "make it readable with `chmod u+r " + path + "`"};
  // At most 4096 bytes are read, and the string is shrunk to what fread actually returned, so a
  // short file leaves no trailing zeros.
  std::string head(4096, '\0');
  head.resize(std::fread(head.data(), 1, head.size(), file.get()));
  // A PEM marker in the first 4096 bytes is taken as a PEM file. The suggested command writes the
  // DER form to the canonical name in the same directory.
  if (head.find("-----BEGIN") != std::string::npos)
    return {name + " is PEM, not DER, and the module reads only DER",
            "convert it with `openssl x509 -in " + path + " -outform DER -out " +
                certificate_dir() + canonical_name(number) + "`"};
  return {name + " is not a DER certificate",
          "replace it with the certificate's DER file, or remove it"};
}

std::string key_text(EVP_PKEY* key) {
  // The text has the form "RSA 2048 bits".
  if (key == nullptr) return "unknown key";
  const char* type = EVP_PKEY_get0_type_name(key);
  return std::string(type != nullptr ? type : "unknown") + " " +
         std::to_string(EVP_PKEY_get_bits(key)) + " bits";
}

bool signing_key(EVP_PKEY* key) {
  // Only an RSA key of exactly 2048 bits qualifies, so a 4096-bit RSA or an EC key fails.
  return key != nullptr && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA &&
         EVP_PKEY_get_bits(key) == kSigningKeyBits;
}

// A file the module reads as certificate `number`: its facts, and what
// keeps it from signing. Answers whether it can sign.
bool check_file(Report& report, const std::string& path, int32_t number) {
  const std::string name = canonical_name(number);
  // Whether the module can read it is the module's own reading's answer;
  // the details come from the bytes that reading kept, or, for a file too
  // large to keep, from the file again.
  const std::shared_ptr<const Certificado> values = lerCertificado(static_cast<CK_ULONG>(number));
  // With no values there is no certificate. Bytes kept by the reading are parsed directly, and a
  // file too large to keep is parsed from the file again.
  X509Ptr cert = !values          ? X509Ptr(nullptr)
                 : values->content ? analisarDer(*values->content)
                                   : analisarArquivo(abrirArquivoRegular(path));
  if (!cert) {
    const auto [found, fix] = unreadable(path, name, number);
    report.add("certificate", CheckState::kFail, found, fix)
        .field("entry", name)
        .field("number", std::to_string(number));
    return false;
  }
  const std::string subject = common_name(X509_get_subject_name(cert.get()));
  const std::string issuer = common_name(X509_get_issuer_name(cert.get()));
  // As the token's labels show it.
  const std::string serial = serieDecimal(cert.get()).value_or("");
  const std::string not_before = time_text(X509_get0_notBefore(cert.get()));
  const std::string not_after = time_text(X509_get0_notAfter(cert.get()));
  EVP_PKEY* key = X509_get0_pubkey(cert.get());
  const std::string key_type = key_text(key);

  std::string problem;
  std::string fix;
  // Only the first problem is reported, in this order: key, expiry, not yet valid. An expired
  // 1024-bit certificate is therefore reported for its key alone.
  if (!signing_key(key)) {
    problem = "the key is not 2048-bit RSA, and the module's signatures are 256 bytes";
    fix = "replace " + name + " with the 2048-bit RSA certificate the service holds the key of";
  } else if (X509_cmp_current_time(X509_get0_notAfter(cert.get())) < 0) {
    problem = "expired on " + not_after;
    fix = "replace " + name + " with the renewed certificate";
  } else if (X509_cmp_current_time(X509_get0_notBefore(cert.get())) > 0) {
    problem = "not valid before " + not_before;
    fix = "wait until then, or set this computer's clock right if it is wrong";
  }
  const auto named = [](const std::string& cn) {
    return cn.empty() ? std::string("(no common name)") : "\"" + cn + "\"";
  };
  // The result has the form "7.cer: certificate 7 "A", issued by "B", serial 123, valid X to Y,
  // RSA 2048 bits", followed by ": " and the problem when there is one.
  const std::string found = name + ": certificate " + std::to_string(number) + " " +
                            named(subject) + ", issued by " + named(issuer) + ", serial " + serial +
                            ", valid " + not_before + " to " + not_after + ", " + key_type +
                            (problem.empty() ? "" : ": " + problem);
  report.add("certificate", problem.empty() ? CheckState::kOk : CheckState::kFail, found, fix)
      .field("entry", name)
      .field("number", std::to_string(number))
      .field("subject", subject)
      .field("issuer", issuer)
      .field("serial", serial)
      .field("not_before", not_before)
      .field("not_after", not_after)
      .field("key", key_type);
  // Only a certificate with none of the three problems counts toward can_sign.
  return problem.empty();
}

// An entry whose name is not the one its number is read from: 007.cer and
// 12.cer.bak list as 7 and 12, but the module reads 7.cer and 12.cer.
void check_misnamed(Report& report, const Entry& entry, bool canonical_listed) {
  // canonical_listed is true when the directory also holds N.cer, so two entries map to one
  // number.
  const std::string canonical = canonical_name(*entry.number);
  const std::string dir = certificate_dir();
  Check* check = nullptr;
  if (canonical_listed) {
    check = &report.add(
        "certificate", CheckState::kWarn,
        entry.name + " is read as " + canonical + ": certificate " + std::to_string(*entry.number) +
            " is listed twice, and applications see its objects twice",
        "move " + dir + entry.name +
            " out of the certificate directory: every name holding \".cer\" is read");
  } else {
    // readdir names are never empty, so name[0] exists. A name not starting with a digit gets no
    // specific rename target.
    const bool numbered = std::isdigit(static_cast<unsigned char>(entry.name[0])) != 0;
    check = &report.add("certificate", CheckState::kFail,
                        entry.name + " is read as " + canonical + ", which does not exist",
                        numbered
                            ? "rename " + entry.name + " to " + canonical
                            : "rename " + entry.name + " to N.cer, N being its certificate number");
  }
  // Both branches produce the same three fields.
  check->field("entry", entry.name)
      .field("number", std::to_string(*entry.number))
      .field("read_as", canonical);
}

}  // namespace

void check_certificates(Report& report) {
  // Computed separately from the stream so that every failure message can name the path.
  const std::string dir = certificate_dir();
  DirStream stream = abrirDirCertificados();
  if (!stream) {
    struct stat info;
    // The branches tell an empty path, a missing directory and one that exists but cannot be
    // opened apart.
    if (dir.empty()) {
      report.add("certificates", CheckState::kFail, "no certificate directory: HOME is not set",
                 "run the application with HOME set to the user's home directory");
    } else if (stat(dir.c_str(), &info) != 0) {
      report
          .add("certificates", CheckState::kFail,
               "certificate directory " + dir + " does not exist",
               "create it with `mkdir -p " + dir + "` and " + kPutCertificates)
          .field("path", dir);
    } else {
      report
          .add("certificates", CheckState::kFail,
               "certificate directory " + dir + " cannot be read",
               "make it a directory you can read, with `chmod u+rx " + dir + "`")
          .field("path", dir);
    }
    // A summary is added even on failure, so the report always ends on one, and can_sign stays
    // false.
    report.add("summary", CheckState::kFail, "no certificate can sign",
               "fix the certificate directory first");
    return;
  }
  const std::vector<Entry> entries = list_entries(stream.get());
  // Closes the directory before the per-file checks open files.
  stream.reset();

  // Names are collected so that a misnamed entry can be checked for a canonical twin, such as
  // 007.cer next to 7.cer.
  std::set<std::string> names;
  for (const Entry& entry : entries) names.insert(entry.name);
  // Only entries that have a number count: for "a.txt" and "7.cer" the count is 1.
  const auto listed = std::count_if(entries.begin(), entries.end(),
                                    [](const Entry& e) { return e.number.has_value(); });
  report
      .add("certificates", listed == 0 ? CheckState::kFail : CheckState::kOk,
           "certificate directory " + dir + ": " + std::to_string(listed) + " certificate file" +
               (listed == 1 ? "" : "s") + " listed",
           listed == 0 ? kPutCertificates : "")
      .field("path", dir)
      .field("listed", std::to_string(listed));

  // The set orders and removes duplicate numbers, so the summary reads in ascending order, such as
  // "3, 7, 12".
  std::set<int32_t> can_sign;
  for (const Entry& entry : entries) {
    if (!entry.number) {
      report
          .add("certificate", CheckState::kWarn, entry.name + " is ignored by the module",
               "name certificate files N.cer, N being the certificate number (0 to 2147483647)")
          .field("entry", entry.name);
    } else if (entry.name != canonical_name(*entry.number)) {
      check_misnamed(report, entry, names.count(canonical_name(*entry.number)) > 0);
    } else if (check_file(report, dir + entry.name, *entry.number)) {
      can_sign.insert(*entry.number);
    }
  }

  // This is the only place where can_sign is set to true, and it drives the exit status.
  report.can_sign = !can_sign.empty();
  if (report.can_sign) {
    std::string numbers;
    for (int32_t number : can_sign)
      numbers += (numbers.empty() ? "" : ", ") + std::to_string(number);
    report.add("summary", CheckState::kOk, "certificates that can sign: " + numbers)
        .field("can_sign", numbers);
  } else {
    report.add("summary", CheckState::kFail, "no certificate can sign",
               "put a 2048-bit RSA certificate within its validity dates, DER encoded, in " + dir +
                   " as N.cer");
  }
}
