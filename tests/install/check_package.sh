#!/bin/bash
# The Debian package holds the library and the p11-kit module file in their
# places and nothing else, names its runtime dependencies, and was built
# from a plain build: nothing of the test build is in it.
#
# usage: check_package.sh DEB
set -euo pipefail
deb=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

libdir=usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
want=$(printf './%s/pkcs11/libombrelinp11.so\n./usr/share/p11-kit/modules/ombrelin.module' "$libdir")
[ "$files" = "$want" ] || fail "package files: $files"

depends=$(dpkg-deb -f "$deb" Depends)
for dep in libc6 libssl3 libstdc++6; do
  tr ',' '\n' <<<"$depends" | awk '{print $1}' | grep -qxF "$dep" || fail "Depends lacks $dep: $depends"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = libnotify-bin ] || fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"

dpkg-deb -x "$deb" "$work"
grep -qx 'module: libombrelinp11.so' "$work/usr/share/p11-kit/modules/ombrelin.module" ||
  fail "module file: $(cat "$work/usr/share/p11-kit/modules/ombrelin.module")"
# The test build's service hosts end in .test: a package naming one was
# built from the test build.
lib="$work/$libdir/pkcs11/libombrelinp11.so"
# They are held as wide strings, hence -e L.
if strings -a -e L "$lib" | grep -q "ombrelin\.test"; then fail "test build packaged"; fi
nm -D --defined-only "$lib" | grep -qw C_GetFunctionList || fail "no C_GetFunctionList"
echo "package ok: $deb"
