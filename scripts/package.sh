#!/bin/bash
# Builds the Debian package from a plain Release build (never the test
# build) in build/package and prints the package's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" >&2

dir="$root/build/package"
# Debian's hardening flags, as a Debian package build would pass them:
# fortified C library calls, stack protector, read-only relocations bound
# at load time.
flag() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DOMBRELIN_TEST_BUILD=OFF -DCMAKE_INSTALL_PREFIX=/usr \
      -DCMAKE_C_FLAGS="$(flag CPPFLAGS) $(flag CFLAGS)" \
      -DCMAKE_CXX_FLAGS="$(flag CPPFLAGS) $(flag CXXFLAGS)" \
      -DCMAKE_EXE_LINKER_FLAGS="$(flag LDFLAGS)" \
      -DCMAKE_SHARED_LINKER_FLAGS="$(flag LDFLAGS)" >&2
cmake --build "$dir" -j"$(nproc)" >&2
(cd "$dir" && rm -f ./*.deb && cpack -G DEB >&2)
ls "$dir"/*.deb
