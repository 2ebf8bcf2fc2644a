#include "core/profile.h"

#include <cstdio>
#include <memory>

#include "remote/config_files.h"

Profile lumavault_profile = Profile::kStrict;

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

constexpr bool kTooSmallSetsLength[kProfileCount] = {false, true};

std::string trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

Profile perfilDoTexto(const std::string& first_line) {
  return trimmed(first_line) == kCompatProfileLine ? Profile::kCompat : Profile::kStrict;
}

// A short file of one line: a longer read would mean the file is something
// else, which selects nothing.
Profile lerPerfil() {
  const std::string path = caminhoConfig(kProfileFileName);
  if (path.empty()) return Profile::kStrict;
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (file == nullptr) return Profile::kStrict;
  std::string line;
  for (int c; line.size() < 64 && (c = std::getc(file.get())) != EOF && c != '\n';)
    line += static_cast<char>(c);
  if (std::ferror(file.get()) != 0) return Profile::kStrict;
  return perfilDoTexto(line);
}

CK_RV buffer_too_small(CK_ULONG_PTR length, CK_ULONG needed) {
  if (kTooSmallSetsLength[profile_index()]) *length = needed;
  return CKR_BUFFER_TOO_SMALL;
}
