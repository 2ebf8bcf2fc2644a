#include "objects/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FilePtr abrirArquivoRegular(const std::string& path) {
  if (path.empty()) return nullptr;
  // O_NONBLOCK only matters for the open itself (a FIFO without a writer);
  // reads from a regular file never block on it.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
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
