#!/bin/bash
# OpenSC's pkcs11-tool loads the module and sees slot 1, the token and the
# two signing mechanisms.
set -euo pipefail
module=$1
out=$(pkcs11-tool --module "$module" -I -L -T -M 2>&1)
echo "$out"
expect() { grep -qF -- "$1" <<<"$out" || { echo "missing: $1"; exit 1; }; }
expect "Cryptoki version 2.20"
expect "Manufacturer     TARVEN"
expect "Modulo PKCS#11 TARVEN Ombrelin (ver 3.11)"
expect "Slot 0 (0x1): Slot Ombrelin"
expect "token label        : Ombrelin"
expect "token model        : TARVEN Ombrelin"
expect "serial num         : 1"
expect "RSA-PKCS, keySize={2048,2048}, encrypt, decrypt, sign, sign_recover, verify, verify_recover"
expect "RSA-PKCS-PSS, keySize={2048,2048}, sign, verify"
