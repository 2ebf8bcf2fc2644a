/*
 * Maps an environment code to its service host and returns a malloc'ed copy of it, which the
 * caller owns.
 */
#include "remote/backend_configs.h"

#include <cstdlib>
#include <cwchar>

#include "remote/service_settings.h"

namespace {

// Indexed by environment code.
constexpr const wchar_t* kHosts[] = {
    service_settings::kHostDes,   // 0 development
    service_settings::kHostHom,   // 1 staging
    service_settings::kHostProd,  // 2 production
    service_settings::kHostTes,   // 3 test
};
constexpr int32_t kProduction = 2;

}  // namespace

extern "C" wchar_t* backend_configs_servidor(int32_t ambiente) {
  // Unknown codes, such as -1 or 7, fall back to index 2, production.
  const bool known = ambiente >= 0 && ambiente <= 3;
  const wchar_t* host = kHosts[known ? ambiente : kProduction];
  // The +1 counts the terminating null, so wmemcpy copies it too.
  const std::size_t length = std::wcslen(host) + 1;
  auto* copy = static_cast<wchar_t*>(std::malloc(length * sizeof(wchar_t)));
  if (copy != nullptr) std::wmemcpy(copy, host, length);
  return copy;
}
