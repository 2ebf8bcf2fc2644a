#!/bin/bash
# cmake --install lays the module out as Debian does PKCS #11 modules: the
# library in the multiarch PKCS #11 directory, and a p11-kit module file
# naming it so that p11-kit finds it. Under p11-kit's own module directory
# the file names the library by its bare name, anywhere else by its
# absolute path. Beside them: the ombrelin command, its manual page, the
# autostart entry that runs it at login and Java's SunPKCS11 configuration,
# the last two naming the command and the library where they were
# installed, and the icon of the module's desktop notification, a 64x64
# PNG that lies under /usr where the notification names it.
#
# usage: check_install.sh CMAKE BUILD_DIR LIBDIR P11KIT_MODULE_PATH
set -euo pipefail
cmake=$1; build=$2; libdir=$3; p11kit_path=$4
lib=libombrelinp11.so
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; exit 1; }
png_64() { "$(dirname "$0")/check_png.py" "$1" 64 64 || fail "icon $1 is not a 64x64 PNG"; }
# The icon file the module's notify-send command line names.
named_icon() { strings -a "$1" | sed -n "s/^notify-send -i '\([^']*\)'.*/\1/p" | head -n 1; }
module_line() { grep '^module:' "$1" | sed 's/^module: *//'; }

# Into a prefix of its own.
prefix="$work/prefix"
"$cmake" --install "$build" --prefix "$prefix"
[ -f "$prefix/$libdir/pkcs11/$lib" ] || fail "no $prefix/$libdir/pkcs11/$lib"
config="$prefix/share/p11-kit/modules/ombrelin.module"
[ -f "$config" ] || fail "no $config"
[ "$(module_line "$config")" = "$prefix/$libdir/pkcs11/$lib" ] || fail "module line: $(cat "$config")"
[ "$(stat -c %a "$config")" = 644 ] || fail "module file mode $(stat -c %a "$config")"
nm -D --defined-only "$prefix/$libdir/pkcs11/$lib" | grep -qw C_GetFunctionList ||
  fail "installed library does not export C_GetFunctionList"
found=$(cd "$prefix" && find . -type f | sort)
want=$(printf './%s\n' bin/ombrelin etc/xdg/autostart/ombrelin-register.desktop "$libdir/pkcs11/$lib" \
         share/man/man1/ombrelin.1.gz share/ombrelin/ombrelin-sunpkcs11.cfg \
         share/ombrelin-desktop/Ombrelin.png share/p11-kit/modules/ombrelin.module | sort)
[ "$found" = "$want" ] || fail "installed files: $found"
java_library() { grep '^library = ' "$1" | sed 's/^library = //'; }
[ "$(java_library "$prefix/share/ombrelin/ombrelin-sunpkcs11.cfg")" = "$prefix/$libdir/pkcs11/$lib" ] ||
  fail "Java configuration: $(cat "$prefix/share/ombrelin/ombrelin-sunpkcs11.cfg")"
grep -qx "Exec=$prefix/bin/ombrelin register --quiet" "$prefix/etc/xdg/autostart/ombrelin-register.desktop" ||
  fail "autostart entry: $(cat "$prefix/etc/xdg/autostart/ombrelin-register.desktop")"
warnings=$(zcat "$prefix/share/man/man1/ombrelin.1.gz" | LC_ALL=C.UTF-8 groff -ww -man -z 2>&1) ||
  fail "manual page: $warnings"
[ -z "$warnings" ] || fail "manual page: $warnings"
png_64 "$prefix/share/ombrelin-desktop/Ombrelin.png"
"$prefix/bin/ombrelin" --help | grep -q '^usage: ombrelin' || fail "installed command does not run"

# Under /usr with DESTDIR, as the package is staged: DESTDIR never reaches
# the module file, and where /usr is p11-kit's own place the bare name is
# what p11-kit expects.
DESTDIR="$work/stage" "$cmake" --install "$build" --prefix /usr
staged="$work/stage/usr/share/p11-kit/modules/ombrelin.module"
[ -f "$work/stage/usr/$libdir/pkcs11/$lib" ] || fail "no staged library"
expected="/usr/$libdir/pkcs11/$lib"
[ "/usr/$libdir/pkcs11" = "$p11kit_path" ] && expected=$lib
[ "$(module_line "$staged")" = "$expected" ] || fail "staged module line: $(cat "$staged")"
# Under /usr the system configuration is /etc, as Debian has it.
[ -f "$work/stage/etc/xdg/autostart/ombrelin-register.desktop" ] || fail "no staged autostart entry"
[ "$(java_library "$work/stage/usr/share/ombrelin/ombrelin-sunpkcs11.cfg")" = "/usr/$libdir/pkcs11/$lib" ] ||
  fail "staged Java configuration: $(cat "$work/stage/usr/share/ombrelin/ombrelin-sunpkcs11.cfg")"
icon=$(named_icon "$work/stage/usr/$libdir/pkcs11/$lib")
[ "$icon" = /usr/share/ombrelin-desktop/Ombrelin.png ] || fail "the notification names icon '$icon'"
png_64 "$work/stage$icon"
echo "install layout ok"
