#!/bin/bash
# The Debian package holds what cmake --install lays out under /usr (the
# library, the p11-kit module file, the command with its manual page,
# autostart entry and Java configuration, the icon of the module's desktop
# notification) plus the copyright file and the changelog, and nothing
# else; names its runtime dependencies; marks the autostart entry a
# conffile; and was built from a plain build: nothing of the test build
# is in it.
#
# usage: check_package.sh DEB
set -euo pipefail
deb=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

libdir=usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
lib=/$libdir/pkcs11/libombrelinp11.so
doc=usr/share/doc/ombrelin-pkcs11
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
want=$(printf '.%s\n' /etc/xdg/autostart/ombrelin-register.desktop /usr/bin/ombrelin "$lib" \
         "/$doc/changelog.Debian.gz" "/$doc/copyright" /usr/share/man/man1/ombrelin.1.gz \
         /usr/share/ombrelin/ombrelin-sunpkcs11.cfg /usr/share/ombrelin-desktop/Ombrelin.png \
         /usr/share/p11-kit/modules/ombrelin.module |
       sort)
[ "$files" = "$want" ] || fail "package files: $files"

depends=$(dpkg-deb -f "$deb" Depends)
for dep in libc6 libssl3 libstdc++6 libnss3; do
  tr ',' '\n' <<<"$depends" | awk '{print $1}' | grep -qxF "$dep" || fail "Depends lacks $dep: $depends"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = libnotify-bin ] || fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"

dpkg-deb -e "$deb" "$work/control"
[ "$(cat "$work/control/conffiles")" = /etc/xdg/autostart/ombrelin-register.desktop ] ||
  fail "conffiles: $(cat "$work/control/conffiles")"

dpkg-deb -x "$deb" "$work"
grep -qx 'module: libombrelinp11.so' "$work/usr/share/p11-kit/modules/ombrelin.module" ||
  fail "module file: $(cat "$work/usr/share/p11-kit/modules/ombrelin.module")"
grep -qx "library = $lib" "$work/usr/share/ombrelin/ombrelin-sunpkcs11.cfg" ||
  fail "Java configuration: $(cat "$work/usr/share/ombrelin/ombrelin-sunpkcs11.cfg")"
grep -qx 'Exec=/usr/bin/ombrelin register --quiet' "$work/etc/xdg/autostart/ombrelin-register.desktop" ||
  fail "autostart entry: $(cat "$work/etc/xdg/autostart/ombrelin-register.desktop")"
# The icon the module's notify-send command line names is in the package,
# a 64x64 PNG.
icon=$(strings -a "$work$lib" | sed -n "s/^notify-send -i '\([^']*\)'.*/\1/p" | head -n 1)
[ "$icon" = /usr/share/ombrelin-desktop/Ombrelin.png ] || fail "the notification names icon '$icon'"
"$root/tests/install/check_png.py" "$work$icon" 64 64 || fail "icon $icon is not a 64x64 PNG"

# The changelog's latest entry is this package's version, and the copyright
# file carries the licence's terms.
version=$(zcat "$work/$doc/changelog.Debian.gz" | dpkg-parsechangelog -l - -S Version)
[ "$version" = "$(dpkg-deb -f "$deb" Version)" ] || fail "changelog version $version"
grep -qx 'License: BSD-2-clause' "$work/$doc/copyright" || fail "copyright: no BSD-2-clause"
grep -qx 'Copyright: 2026 The Ombrelin developers' "$work/$doc/copyright" || fail "copyright holder"
terms=$(sed -n '/^Redistribution/,$p' "$root/LICENSE" | sed 's/^$/./; s/^/ /')
# The stand-alone paragraph: "License: BSD-2-clause" opening a paragraph.
licence=$(awk 'start && $0 == "License: BSD-2-clause" {on = 1; next}
               on && $0 == "" {exit}
               on {print}
               {start = ($0 == "")}' "$work/$doc/copyright")
[ "$licence" = "$terms" ] || fail "copyright's licence text differs from LICENSE: $licence"

# The manual page renders without a warning.
warnings=$(zcat "$work/usr/share/man/man1/ombrelin.1.gz" | LC_ALL=C.UTF-8 groff -ww -man -z 2>&1)
[ -z "$warnings" ] || fail "manual page: $warnings"

# The test build's service hosts end in .test: a package naming one was
# built from the test build. They are held as wide strings, hence -e L.
# The command links the module's own units, so it is checked too.
for binary in "$work$lib" "$work/usr/bin/ombrelin"; do
  if strings -a -e L "$binary" | grep -q "ombrelin\.test"; then fail "test build packaged: $binary"; fi
done
nm -D --defined-only "$work$lib" | grep -qw C_GetFunctionList || fail "no C_GetFunctionList"
"$work/usr/bin/ombrelin" --version | grep -qx "ombrelin $(dpkg-deb -f "$deb" Version | cut -d- -f1)" ||
  fail "ombrelin --version: $("$work/usr/bin/ombrelin" --version 2>&1)"
echo "package ok: $deb"
