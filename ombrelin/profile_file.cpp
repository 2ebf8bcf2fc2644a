#include "profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "remote/config_files.h"

extern const char* const kCompatNeededBy =
    "OpenSSL through libp11's engine (openssl, curl, pkcs11: URIs), GnuTLS (gnutls-cli, "
    "p11tool, certtool), PKCS #11 URIs with the token's label and Java's RSASSA-PSS need the "
    "compatible profile: turn it on with `ombrelin compat on`";

extern const char* const kRestartNote =
    "an application that has already initialized the module keeps the profile it started "
    "with: restart it";

namespace {

// The first line of the file, read as the module reads it, enough of it to
// quote: only for telling the user what the file holds. Which profile it
// selects is the module's reading's to say.
std::string quoted_first_line() {
  constexpr std::size_t kShown = 40;
  std::string line;
  if (!lerPrimeiraLinha(kProfileFileName, line)) line.clear();
  if (line.size() <= kShown) return "\"" + line + "\"";
  return "\"" + line.substr(0, kShown) + "\xE2\x80\xA6\"";
}

std::string failure(const std::string& what, const std::string& path) {
  return "cannot " + what + " " + path + ": " + std::strerror(errno);
}

std::string directory_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

// ~/.config and ~/.config/ombrelin, each for its owner only when made here;
// ones that exist are left as they are.
std::string create_configuration_dir(const std::string& dir) {
  for (const std::string& step : {directory_of(dir), dir}) {
    if (mkdir(step.c_str(), 0700) != 0 && errno != EEXIST) return failure("create", step);
  }
  return "";
}

}  // namespace

ProfileFile inspect_profile_file() {
  ProfileFile file;
  file.path = caminhoConfig(kProfileFileName);
  file.profile = lerPerfil();
  struct stat info;
  if (file.path.empty()) {
    file.kind = ProfileFile::Kind::kNoHome;
  } else if (file.profile == Profile::kCompat) {
    file.kind = ProfileFile::Kind::kCompat;
  } else if (stat(file.path.c_str(), &info) != 0) {
    file.kind = ProfileFile::Kind::kAbsent;
  } else if (!S_ISREG(info.st_mode) || access(file.path.c_str(), R_OK) != 0) {
    file.kind = ProfileFile::Kind::kUnreadable;
  } else {
    file.kind = ProfileFile::Kind::kOther;
    file.first_line = quoted_first_line();
  }
  return file;
}

std::string describe(const ProfileFile& file) {
  switch (file.kind) {
    case ProfileFile::Kind::kNoHome:
      return "strict profile: HOME is not set, so the module reads no profile file";
    case ProfileFile::Kind::kAbsent:
      return "strict profile, the default (no " + file.path + ")";
    case ProfileFile::Kind::kCompat:
      return "compatible profile (" + file.path + " says \"" + kCompatProfileLine + "\")";
    case ProfileFile::Kind::kOther:
      return "strict profile: " + file.path + " holds " + file.first_line + ", not \"" +
             kCompatProfileLine + "\"";
    case ProfileFile::Kind::kUnreadable:
      return "strict profile: " + file.path + " cannot be read";
  }
  return "";
}

// Written to a file of its own and renamed over the old one, so that an
// application initializing meanwhile reads the old file or the new one,
// never half of one.
std::string write_compat_profile(const std::string& path) {
  const std::string dir = directory_of(path);
  if (std::string error = create_configuration_dir(dir); !error.empty()) return error;
  std::string temporary = dir + "/." + kProfileFileName + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return failure("write", path);
  const std::string content = std::string(kCompatProfileLine) + "\n";
  const bool written = write(fd, content.data(), content.size()) ==
                       static_cast<ssize_t>(content.size());
  const int write_errno = errno;
  const bool closed = close(fd) == 0;
  if (!written) errno = write_errno;
  if (!written || !closed || rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string error = failure("write", path);
    unlink(temporary.c_str());
    return error;
  }
  return "";
}

std::string remove_profile_file(const std::string& path, bool& removed) {
  removed = unlink(path.c_str()) == 0;
  // ENOTDIR: the configuration directory is no directory, so no file lies
  // in it either.
  if (removed || errno == ENOENT || errno == ENOTDIR) return "";
  return failure("remove", path);
}
