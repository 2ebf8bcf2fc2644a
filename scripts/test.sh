#!/bin/bash
# The whole test suite: installs what is missing, builds the test variant of
# the module, runs every test through ctest, then runs the suite again built
# with AddressSanitizer and UndefinedBehaviorSanitizer, and last builds the
# Debian package from a plain build and checks what it holds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

jobs=$(nproc)

run_suite() {  # name, extra cmake arguments...
  local name=$1; shift
  local dir="$root/build/$name"
  echo "=== $name: configure and build"
  cmake -S "$root" -B "$dir" -DOMBRELIN_TEST_BUILD=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "=== $name: test"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 600)
}

run_suite test
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite asan -DOMBRELIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

echo "=== package"
deb=$("$root/scripts/package.sh")
"$root/tests/install/check_package.sh" "$deb"

echo "=== all suites passed"
