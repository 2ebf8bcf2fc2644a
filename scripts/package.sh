#!/bin/bash
# Builds the Debian package from a plain Release build (never the test
# build) in build/package and prints the package's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" >&2

dir="$root/build/package"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DOMBRELIN_TEST_BUILD=OFF -DCMAKE_INSTALL_PREFIX=/usr >&2
cmake --build "$dir" -j"$(nproc)" >&2
(cd "$dir" && rm -f ./*.deb && cpack -G DEB >&2)
ls "$dir"/*.deb
