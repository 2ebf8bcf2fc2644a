// Opening a certificate file for reading. Only regular files are opened:
// a FIFO or device named N.cer would otherwise block the host application
// in open() or feed the parser without end.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "pkcs11/cryptoki.h"

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The file opened for binary reading, or null when it cannot be opened or
// is not a regular file.
FilePtr abrirArquivoRegular(const std::string& path);

// The file's size taken from its end position, leaving it at its start.
bool medirArquivo(FILE* file, CK_ULONG& size);
