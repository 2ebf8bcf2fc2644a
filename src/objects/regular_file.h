// Opening and reading a certificate file. Only regular files are opened:
// a FIFO or device named N.cer would otherwise block the host application
// in open() or feed the parser without end.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "pkcs11/cryptoki.h"

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The file opened for binary reading, or null when it cannot be opened or
// is not a regular file. `info`, when given, receives the opened file's
// status, taken before anything is read from it.
FilePtr abrirArquivoRegular(const std::string& path, struct stat* info = nullptr);

// The file's size taken from its end position, leaving it at its start.
bool medirArquivo(FILE* file, CK_ULONG& size);

// Everything from the current position to the end of the file; `expected`
// is only a hint for the first allocation.
bool lerAteOFim(FILE* file, std::string& bytes, std::size_t expected);

// Which file a path leads to (after symbolic links) and which version of
// its content: any write, truncation, rename onto the path, permission or
// time change gives a different stamp, except that two changes within one
// tick of the file system's clock may leave the same times behind.
struct FileStamp {
  dev_t device;
  ino_t inode;
  off_t size;
  mode_t mode;
  int64_t modified_ns;
  int64_t changed_ns;
};

FileStamp carimbar(const struct stat& info);

// The stamp of what the path leads to now; false when nothing can be
// reached there.
bool carimbarCaminho(const std::string& path, FileStamp& stamp);

bool operator==(const FileStamp& a, const FileStamp& b);
inline bool operator!=(const FileStamp& a, const FileStamp& b) { return !(a == b); }
