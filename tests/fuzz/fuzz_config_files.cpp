// The configuration files: arbitrary contents of "ambiente" and of the
// machine identifier files, read as every signing call reads them, then
// the host looked up for the code read and "atualizar" written and read
// back.
//
// Input: byte 0 splits the rest: that many bytes (or all that is left) are
// "ambiente", the remainder is every machine identifier file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "remote/config_files.h"

namespace {

std::string config_dir;

const char* const kIdFiles[] = {"maquinaIdDes", "maquinaIdHom", "maquinaId", "maquinaIdTes"};

void write_config(const char* name, const std::string& content) {
  fuzz_write(config_dir + name, reinterpret_cast<const uint8_t*>(content.data()), content.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  config_dir = fuzz_home() + "/.config/ombrelin/";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const std::string ambiente = in.bytes(in.byte());
  const std::string machine_id = in.rest();
  write_config("ambiente", ambiente);
  for (const char* name : kIdFiles) write_config(name, machine_id);

  const int32_t code = lerAmbiente();
  fuzz_check(code >= 0 && code <= 3, "an environment code outside 0..3");
  fuzz_check(lerMaquinaId(code) == machine_id.substr(0, machine_id.find('\n')),
             "the identifier is not the first line");

  char* host = nullptr;
  fuzz_check(_servidor_hostname(&host, code) == CKR_OK && host != nullptr, "_servidor_hostname");
  std::free(host);

  const std::string value = ambiente.substr(0, ambiente.find('\0'));
  salvarConfig("atualizar", value.c_str());
  std::string back;
  {
    FILE* file = std::fopen((config_dir + "atualizar").c_str(), "rb");
    fuzz_check(file != nullptr, "atualizar not written");
    for (int c; (c = std::fgetc(file)) != EOF;) back += static_cast<char>(c);
    std::fclose(file);
  }
  fuzz_check(back == value, "atualizar does not hold the value");
  return 0;
}
