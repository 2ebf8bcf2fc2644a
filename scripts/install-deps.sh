#!/bin/bash
# Installs the Debian packages the build, the tests and the demo need, when
# any is missing. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake pkg-config dpkg-dev
  libssl-dev openssl rapidjson-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libp11-kit-dev p11-kit
  opensc gnutls-bin libnss3-tools libnss3-dev softhsm2 libengine-pkcs11-openssl
  firefox-esr openjdk-17-jdk-headless lintian
  desktop-file-utils groff-base librsvg2-bin
  clang libclang-rt-14-dev valgrind
  python3 iproute2 util-linux mount e2fsprogs
  openssh-client openssh-server curl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
