#include "remote/config_files.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "core/log.h"
#include "remote/backend_configs.h"
#include "remote/service_settings.h"

namespace {

// Indexed by environment code.
constexpr Endpoint kEndpoints[] = {
    {service_settings::kPort, "maquinaIdDes"},  // 0 development
    {service_settings::kPort, "maquinaIdHom"},  // 1 staging
    {service_settings::kPort, "maquinaId"},     // 2 production
    {service_settings::kPort, "maquinaIdTes"},  // 3 test
};

bool known_environment(long code) { return code >= 0 && code <= 3; }

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

// Paths are built whole, never cut to a buffer's size: a cut path would name
// some other file.
std::string caminhoConfig(const char* name) {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return std::string();
  return std::string(home) + "/.config/ombrelin/" + name;
}

// The bytes up to the first line feed, or the whole file when it has none.
// A file that opens but cannot be read (a directory) counts as unreadable.
bool lerPrimeiraLinha(const char* name, std::string& line) {
  const std::string path = caminhoConfig(name);
  if (path.empty()) return false;
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (file == nullptr) return false;
  line.clear();
  for (int c; (c = std::getc(file.get())) != EOF && c != '\n';) line += static_cast<char>(c);
  return std::ferror(file.get()) == 0;
}

const Endpoint& endpoint(int32_t ambiente) {
  return kEndpoints[known_environment(ambiente) ? ambiente : kAmbienteProducao];
}

AmbienteFile lerArquivoAmbiente() {
  AmbienteFile file;
  if (!lerPrimeiraLinha("ambiente", file.line)) {
    file.line.clear();
    return file;
  }
  file.read = true;
  const long code = std::strtol(file.line.c_str(), nullptr, 10);
  // Checked before narrowing to 32 bits, so that a huge number cannot wrap
  // around into a valid code and silently pick another service.
  file.known = known_environment(code);
  if (file.known) file.code = static_cast<int32_t>(code);
  return file;
}

int32_t lerAmbiente() {
  const AmbienteFile file = lerArquivoAmbiente();
  if (!file.known) Log("valor invalido para ambiente, usando valor 2 (producao)");
  return file.code;
}

std::string lerMaquinaId(int32_t ambiente) {
  std::string line;
  if (!lerPrimeiraLinha(endpoint(ambiente).machine_id_file, line)) return "";
  return line;
}

CK_RV _servidor_hostname(char** host, int32_t ambiente) {
  std::unique_ptr<wchar_t, FreeDeleter> wide(backend_configs_servidor(ambiente));
  if (wide == nullptr) {
    Log("Memória insuficiente.");
    return CKR_HOST_MEMORY;
  }
  // The host text follows the C locale the application chose.
  const std::size_t length = std::wcstombs(nullptr, wide.get(), 0);
  if (length == static_cast<std::size_t>(-1)) {
    Log("Hostname do backend corrompido ou inválido.");
    return CKR_GENERAL_ERROR;
  }
  std::unique_ptr<char, FreeDeleter> text(static_cast<char*>(std::malloc(length + 1)));
  if (text == nullptr) {
    Log("Memória insuficiente.");
    return CKR_HOST_MEMORY;
  }
  if (std::wcstombs(text.get(), wide.get(), length + 1) == static_cast<std::size_t>(-1)) {
    Log("Hostname do backend corrompido ou inválido.");
    return CKR_GENERAL_ERROR;
  }
  *host = text.release();
  return CKR_OK;
}

void salvarConfig(const char* name, const char* value) {
  const std::string path = caminhoConfig(name);
  if (path.empty()) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return;
  out << value;
}
