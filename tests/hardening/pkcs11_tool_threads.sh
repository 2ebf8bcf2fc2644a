#!/bin/bash
# OpenSC's pkcs11-tool calls the module from four threads of its own while
# its main thread lists slots, token, mechanisms and objects: two threads
# initialize with CKF_OS_LOCKING_OK, two with no arguments, then each asks
# for the library, slot and token information over and over.
#
# usage: pkcs11_tool_threads.sh MODULE [VAR=VALUE...]
# The variables are set for pkcs11-tool alone (a sanitizer's runtime, for a
# sanitized module).
set -euo pipefail
module=$1
shift
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config/ombrelin/certificados"
# Objects for the main thread to list meanwhile. It waits 30 seconds for
# threads still running when it is done, so it had better take longer than
# they do.
cert=$(dirname "$0")/../fuzz/corpus/cert_file/rsa-2048
for n in $(seq 1 40); do cp "$cert" "$home/.config/ombrelin/certificados/$n.cer"; done
status=0
out=$(env HOME="$home" "$@" pkcs11-tool --module "$module" \
  --test-threads ILSLGIT0SLT0GIT0 --test-threads INSLT0GISLT0SLT0 \
  --test-threads ILGISLT0SLT0GI --test-threads INSLGIT0T0T0GI \
  -L -T -M -O 2>&1) || status=$?
echo "$out"
[ "$status" -eq 0 ] || { echo "pkcs11-tool exited with $status"; exit 1; }
grep -qF "test_threads all threads have ended with CKR_OK" <<<"$out" ||
  { echo "a thread ended with an error"; exit 1; }
for t in 0 1 2 3; do
  grep -qF "test_threads thread:$t state:-1, rv:CKR_OK" <<<"$out" ||
    { echo "thread $t did not end with CKR_OK"; exit 1; }
done
