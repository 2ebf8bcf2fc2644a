#include "core/profile.h"

#include "remote/config_files.h"

Profile lumavault_profile = Profile::kStrict;

namespace {

std::string trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// What a too-small buffer's length becomes: the caller's, as the token has
// always left it, or the length needed, as Cryptoki has it.
CK_ULONG keep_given(CK_ULONG given, CK_ULONG) { return given; }
CK_ULONG tell_needed(CK_ULONG, CK_ULONG needed) { return needed; }
constexpr CK_ULONG (*kTooSmallLength[kProfileCount])(CK_ULONG, CK_ULONG) = {keep_given,
                                                                             tell_needed};

}  // namespace

Profile perfilDoTexto(const std::string& first_line) {
  return trimmed(first_line) == kCompatProfileLine ? Profile::kCompat : Profile::kStrict;
}

// A file that cannot be read selects what an empty one does.
Profile lerPerfil() {
  std::string line;
  if (!lerPrimeiraLinha(kProfileFileName, line)) line.clear();
  return perfilDoTexto(line);
}

CK_RV buffer_too_small(CK_ULONG_PTR length, CK_ULONG needed) {
  *length = kTooSmallLength[profile_index()](*length, needed);
  return CKR_BUFFER_TOO_SMALL;
}
