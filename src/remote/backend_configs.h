// The signing service's host for each environment.
#pragma once

#include <cstdint>

// A malloc'ed copy of the service host of the environment (0 development,
// 1 staging, 3 test, anything else production), released by the caller
// with free; null when the copy cannot be allocated.
extern "C" wchar_t* backend_configs_servidor(int32_t ambiente);
