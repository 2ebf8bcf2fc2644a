#!/bin/bash
# The module's main job, end to end on this machine: build it and show what
# an application sees through OpenSC's pkcs11-tool.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

dir="$root/build/demo"
cmake -S "$root" -B "$dir" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)"
module="$dir/libombrelinp11.so"

echo "=== pkcs11-tool: information, slots, token, mechanisms"
pkcs11-tool --module "$module" -I -L -T -M
