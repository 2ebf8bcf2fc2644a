#!/bin/bash
# Makes the test PKI of the test build with the openssl command:
#
#   staging-chain.pem   root, intermediate and issuing CA, in that order: the
#                       three staging anchors the test build compiles in
#   server.*            certificate for every test service host, by the issuing CA
#   other-host.*        certificate for another host name, by the issuing CA
#   expired.*           certificate for the test hosts, valid only in the past
#   unknown-ca.*        certificate for the test hosts from a CA no build trusts
#   deep-ok.*           issued two CA levels below the issuing CA: the longest
#                       chain the module accepts
#   deep.*              three levels below: one level too many
#   user.*              an RSA signing key and certificate, for the service to
#                       sign with
#
# For each server certificate NAME, NAME.pem is the certificate followed by
# the CA certificates the server sends, and NAME.key its key.
# Keys are made here, at test time; none is ever committed.
#
# usage: make-test-pki.sh DIR OTHER_HOST HOST...
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 DIR OTHER_HOST HOST..." >&2
  exit 2
fi
dir=$1; other_host=$2; shift 2
hosts=("$@")

rm -rf "$dir.tmp"
mkdir -p "$dir.tmp"
cd "$dir.tmp"

san() {  # host... -> subjectAltName value
  local out="" h
  for h in "$@"; do out+="${out:+,}DNS:$h"; done
  echo "$out"
}

cat > ext.cnf <<'EOF'
[ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[server]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = ${ENV::SAN}
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[user]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,nonRepudiation
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
EOF

serial=1000
newkey() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key" 2>/dev/null; }

root() {  # name, common name
  newkey "$1"
  SAN=unused openssl req -x509 -new -key "$1.key" -subj "/O=Ombrelin Teste/CN=$2" \
    -days 3650 -sha256 -config ext.cnf -extensions ca -out "$1.crt" 2>/dev/null
}

issue() {  # name, issuer, common name, extension section, subjectAltName
  newkey "$1"
  openssl req -new -key "$1.key" -subj "/O=Ombrelin Teste/CN=$3" -out "$1.csr" 2>/dev/null
  serial=$((serial + 1))
  SAN=$5 openssl x509 -req -in "$1.csr" -CA "$2.crt" -CAkey "$2.key" -set_serial "$serial" \
    -days 825 -sha256 -extfile ext.cnf -extensions "$4" -out "$1.crt" 2>/dev/null
}

chain() {  # name, CA names up the chain -> name.pem
  local out=$1 c
  cat "$1.crt" > "$out.pem"
  shift
  for c in "$@"; do cat "$c.crt" >> "$out.pem"; done
}

# The staging hierarchy.
root staging-root "Staging Root CA"
issue staging-intermediate staging-root "Staging Intermediate CA" ca unused
issue staging-issuing staging-intermediate "Staging Issuing CA" ca unused
cat staging-root.crt staging-intermediate.crt staging-issuing.crt > staging-chain.pem

all_hosts=$(san "${hosts[@]}")
issue server staging-issuing "${hosts[0]}" server "$all_hosts"
chain server staging-issuing staging-intermediate

issue other-host staging-issuing "$other_host" server "$(san "$other_host")"
chain other-host staging-issuing staging-intermediate

# Expired: openssl x509 only dates forward, openssl ca takes explicit dates.
mkdir -p ca-db && : > ca-db/index.txt && echo 2000 > ca-db/serial
cat > ca.cnf <<EOF
[ca]
default_ca = expired
[expired]
database = $PWD/ca-db/index.txt
new_certs_dir = $PWD/ca-db
serial = $PWD/ca-db/serial
default_md = sha256
policy = any
unique_subject = no
[any]
commonName = supplied
EOF
newkey expired
openssl req -new -key expired.key -subj "/O=Ombrelin Teste/CN=${hosts[0]}" -out expired.csr 2>/dev/null
SAN=$all_hosts openssl ca -batch -config ca.cnf -cert staging-issuing.crt -keyfile staging-issuing.key \
  -in expired.csr -startdate 20200101000000Z -enddate 20200201000000Z \
  -extfile ext.cnf -extensions server -notext -out expired.crt 2>/dev/null
chain expired staging-issuing staging-intermediate

root unknown-root "Unknown Root CA"
issue unknown-ca unknown-root "${hosts[0]}" server "$all_hosts"
chain unknown-ca

# Chains below the issuing CA, at and past the verification depth.
issue sub1 staging-issuing "Sub CA 1" ca unused
issue sub2 sub1 "Sub CA 2" ca unused
issue sub3 sub2 "Sub CA 3" ca unused
issue deep-ok sub2 "${hosts[0]}" server "$all_hosts"
chain deep-ok sub2 sub1 staging-issuing staging-intermediate
issue deep sub3 "${hosts[0]}" server "$all_hosts"
chain deep sub3 sub2 sub1 staging-issuing staging-intermediate

issue user staging-issuing "Usuario Teste" user unused
cp user.crt user.pem

rm -f ./*.csr ./*.srl ca.cnf ext.cnf
rm -rf ca-db
cd ..
rm -rf "$dir"
mv "$dir.tmp" "$dir"
