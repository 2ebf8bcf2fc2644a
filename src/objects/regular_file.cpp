#include "objects/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

int64_t nanoseconds(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

FilePtr abrirArquivoRegular(const std::string& path, struct stat* info) {
  if (path.empty()) return nullptr;
  // O_NONBLOCK only matters for the open itself (a FIFO without a writer);
  // reads from a regular file never block on it.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat own;
  struct stat& status = info != nullptr ? *info : own;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return nullptr;
  }
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    close(fd);
    return nullptr;
  }
  return FilePtr(file);
}

bool medirArquivo(FILE* file, CK_ULONG& size) {
  if (fseeko(file, 0, SEEK_END) != 0) return false;
  const off_t end = ftello(file);
  if (end < 0 || fseeko(file, 0, SEEK_SET) != 0) return false;
  size = static_cast<CK_ULONG>(end);
  return true;
}

// Reads on past the expected size: the file may have grown since it was
// measured, and what is returned must be all of it.
bool lerAteOFim(FILE* file, std::string& bytes, std::size_t expected) {
  bytes.assign(expected + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    got += std::fread(bytes.data() + got, 1, bytes.size() - got, file);
    if (got < bytes.size()) break;
    bytes.resize(bytes.size() * 2);
  }
  bytes.resize(got);
  return std::ferror(file) == 0;
}

FileStamp carimbar(const struct stat& info) {
  return FileStamp{info.st_dev,
                   info.st_ino,
                   info.st_size,
                   info.st_mode,
                   nanoseconds(info.st_mtim),
                   nanoseconds(info.st_ctim)};
}

bool carimbarCaminho(const std::string& path, FileStamp& stamp) {
  struct stat info;
  if (path.empty() || stat(path.c_str(), &info) != 0) return false;
  stamp = carimbar(info);
  return true;
}

bool operator==(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mode == b.mode &&
         a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns;
}
