#!/bin/bash
# The module's main job, end to end on this machine: build the test variant
# of the module, start the test signing service (which approves each request
# after a few "AGUARDANDO" answers) in a private network where the test
# hosts resolve to loopback, put a test certificate into a temporary HOME,
# sign a file with OpenSC's pkcs11-tool with CKM_RSA_PKCS and with
# CKM_RSA_PKCS_PSS, and verify both signatures with openssl against the
# certificate.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The certificate number: the file N.cer, the private key 0x80000000 + N,
# CKA_ID N as 8 bytes in host order, the service's "certificadoId".
cert_number=42
cert_id=2a00000000000000
service_port=8443

step() { printf '\n=== %s\n' "$*"; }

if [ "${1:-}" != "--inside" ]; then
  "$root/scripts/install-deps.sh"

  step "Building the test variant of the module (test service hosts, port $service_port, test PKI)"
  dir="$root/build/demo"
  cmake -S "$root" -B "$dir" -DOMBRELIN_TEST_BUILD=ON -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$dir" -j"$(nproc)" --target ombrelinp11 >/dev/null
  echo "module: $dir/libombrelinp11.so"

  step "Entering a private network where the test hosts resolve to loopback"
  ns=(unshare --net --mount)
  [ "$(id -u)" -ne 0 ] && ns=(unshare --user --map-root-user --net --mount)
  exec "${ns[@]}" "$0" --inside "$dir"
fi

dir=$2
module="$dir/libombrelinp11.so"
pki="$dir/test-pki"
work=$(mktemp -d /tmp/ombrelin-demo-XXXXXX)
service_pid=""
finish() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT

mount --make-rprivate /
printf '127.0.0.1 localhost\n' > "$work/hosts"
for env in des hom prod tes; do printf '127.0.0.1 %s.ombrelin.test\n' "$env" >> "$work/hosts"; done
mount --bind "$work/hosts" /etc/hosts
ip link set lo up
cat /etc/hosts

step "Temporary HOME with certificate $cert_number (the test user's certificate, in DER)"
export HOME="$work/home"
certs="$HOME/.config/ombrelin/certificados"
mkdir -p "$certs"
openssl x509 -in "$pki/user.pem" -outform DER -out "$certs/$cert_number.cer"
openssl x509 -in "$pki/user.pem" -noout -subject -serial
# The desktop notification, shown here on the terminal.
mkdir -p "$work/bin"
cat > "$work/bin/notify-send" <<'EOF'
#!/bin/sh
echo "[notify-send] $*" >&2
EOF
chmod +x "$work/bin/notify-send"
export PATH="$work/bin:$PATH"

step "Starting the test signing service on prod.ombrelin.test:$service_port (it holds the key of certificate $cert_number)"
waiting='{"json": {"status": "AGUARDANDO", "desafioAssinado": null}, "times": 2}'
approved='{"json": {"status": "ACEITO"}, "sign": true}'
cat > "$work/service.json" <<EOF
{"listen": ["127.0.0.1", $service_port],
 "certificate": "$pki/server.pem", "key": "$pki/server.key",
 "record": "$work/requests", "ready": "$work/ready",
 "keys": {"$cert_number": "$pki/user.key"},
 "replies": {"post": [{"json": {"id": 1001}}, {"json": {"id": 1002}}],
             "status": [$waiting, $approved, $waiting, $approved]}}
EOF
mkdir -p "$work/requests"
python3 "$root/tests/service/signing_service.py" "$work/service.json" &
service_pid=$!
for _ in $(seq 100); do [ -f "$work/ready" ] && break; sleep 0.1; done
[ -f "$work/ready" ] || { echo "the signing service did not start" >&2; exit 1; }
echo "service running (pid $service_pid); each request is approved after 2 AGUARDANDO answers"

step "What pkcs11-tool sees"
pkcs11-tool --module "$module" -O

printf 'Documento de teste assinado pelo modulo Ombrelin em %s\n' "$(date -u +%F)" > "$work/document.txt"
openssl dgst -sha256 -binary "$work/document.txt" > "$work/document.sha256"
# CKM_RSA_PKCS signs what it is given: the DER DigestInfo of the SHA-256
# digest, as applications that sign a file give it.
{ printf '\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20'
  cat "$work/document.sha256"; } > "$work/document.digestinfo"
openssl x509 -in "$pki/user.pem" -pubkey -noout > "$work/user.pub"

step "Signing document.txt with CKM_RSA_PKCS (pkcs11-tool --sign -m RSA-PKCS)"
pkcs11-tool --module "$module" --sign -m RSA-PKCS --id "$cert_id" \
  -i "$work/document.digestinfo" -o "$work/document.pkcs1.sig"
echo "signature: $(stat -c %s "$work/document.pkcs1.sig") bytes"

step "Verifying the PKCS #1 v1.5 signature with openssl against the certificate"
openssl pkeyutl -verify -certin -inkey "$pki/user.pem" -pkeyopt digest:sha256 \
  -in "$work/document.sha256" -sigfile "$work/document.pkcs1.sig"
openssl dgst -sha256 -verify "$work/user.pub" -signature "$work/document.pkcs1.sig" "$work/document.txt"

step "Signing the SHA-256 digest of document.txt with CKM_RSA_PKCS_PSS (pkcs11-tool --sign -m RSA-PKCS-PSS)"
pkcs11-tool --module "$module" --sign -m RSA-PKCS-PSS --hash-algorithm SHA256 --mgf MGF1-SHA256 \
  --id "$cert_id" -i "$work/document.sha256" -o "$work/document.pss.sig"
echo "signature: $(stat -c %s "$work/document.pss.sig") bytes"

step "Verifying the RSA-PSS signature with openssl against the certificate"
openssl pkeyutl -verify -certin -inkey "$pki/user.pem" -pkeyopt rsa_padding_mode:pss \
  -pkeyopt digest:sha256 -pkeyopt rsa_mgf1_md:sha256 -pkeyopt rsa_pss_saltlen:32 \
  -in "$work/document.sha256" -sigfile "$work/document.pss.sig"
openssl dgst -sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 \
  -verify "$work/user.pub" -signature "$work/document.pss.sig" "$work/document.txt"

step "What the service received"
for n in $(seq "$(find "$work/requests" -name '*.req' | wc -l)"); do head -n 1 "$work/requests/$n.req"; done

step "The module's log"
cat "$HOME/.config/ombrelin/ombrelin.log"

step "Both signatures verified"
