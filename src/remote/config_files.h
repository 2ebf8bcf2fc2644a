// The service environment and the module's configuration files in
// $HOME/.config/ombrelin/: "ambiente" and the machine identifier files
// (read), "atualizar" (written). Nothing is cached: every signing call reads
// the files again.
#pragma once

#include <cstdint>
#include <string>

#include "pkcs11/cryptoki.h"

constexpr int32_t kAmbienteProducao = 2;

// The path of the configuration file name ("" names the directory itself,
// with its trailing slash); "" when HOME is not set.
std::string caminhoConfig(const char* name);

// The bytes of the configuration file name up to its first line feed, or
// the whole file when it has none; false when the file cannot be read (a
// directory counts as unreadable).
bool lerPrimeiraLinha(const char* name, std::string& line);

// One row of the service endpoint table; the host comes from
// backend_configs_servidor.
struct Endpoint {
  const char* port;
  const char* machine_id_file;
};

// The row of an environment code; production for unknown codes.
const Endpoint& endpoint(int32_t ambiente);

// What the first line of "ambiente" selects, worked out without logging.
struct AmbienteFile {
  bool read = false;                 // the file could be read
  bool known = true;                 // its first line names a known environment
  int32_t code = kAmbienteProducao;  // the environment used
  std::string line;                  // its first line, as read
};
AmbienteFile lerArquivoAmbiente();

// The environment code from the first line of "ambiente". Production when
// the file cannot be read, and, with a log line, when it names no known
// environment.
int32_t lerAmbiente();

// The first line of the environment's machine identifier file, byte for
// byte without its line feed; empty when the file cannot be read.
std::string lerMaquinaId(int32_t ambiente);

// Sets *host to a malloc'ed byte string with the environment's service host
// (the caller frees it) and answers CKR_OK; answers CKR_HOST_MEMORY or
// CKR_GENERAL_ERROR, with a log line and nothing allocated, on failure.
CK_RV _servidor_hostname(char** host, int32_t ambiente);

// Makes value the whole content of the configuration file name. Does
// nothing when the file cannot be written (no HOME, no directory).
void salvarConfig(const char* name, const char* value);
