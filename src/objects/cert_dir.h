// The certificate directory, $HOME/.config/ombrelin/certificados/: where it
// is, which entries count as certificate files, and how one file is read.
#pragma once

#include <dirent.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "objects/regular_file.h"
#include "pkcs11/cryptoki.h"

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

struct X509Freer {
  void operator()(X509* cert) const { X509_free(cert); }
};
using X509Ptr = std::unique_ptr<X509, X509Freer>;

// The open directory, or null when it cannot be opened. Nothing about the
// directory is kept between calls: HOME and the files may change any time.
DirStream abrirDirCertificados();

// The path of certificate file N ("" when HOME is not set). Always the
// canonical name: 007.cer lists as 7 but certificate 7 is read from 7.cer.
std::string definirArqCertificado(CK_ULONG number);

// The certificate parsed from the leading DER bytes of a file's content,
// or null. Bytes after the first certificate are not looked at.
X509Ptr analisarDer(const std::string& content);

// The same, read from an open file (which it closes) without reading more
// of it than the certificate.
X509Ptr analisarArquivo(FilePtr file);

// The certificate number an entry name lists as, or nothing when the entry
// does not count as a certificate file.
std::optional<int32_t> extrairNumero(const char* entry_name);

// The certificate numbers of the directory, in the order the directory
// stream returns its entries; empty when the directory cannot be opened.
std::vector<int32_t> listarCertificados();
