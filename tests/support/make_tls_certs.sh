#!/bin/sh
# Makes throw-away certificates for the TLS tests in the folder given, which the test
# removes afterwards. Two CAs: "ca" the tests trust (through CaFile), "other" they do
# not. Server certificates (each NAME.pem with NAME.key):
#   good       by ca, for IP 127.0.0.1 and DNS good.torvane.test
#   wrongname  by ca, for DNS wrong.torvane.test only
#   expired    by ca, for 127.0.0.1, valid 2000-2001
#   future     by ca, for 127.0.0.1, valid from 2090
#   unknownca  by other, for 127.0.0.1
#   selfsigned by itself, for 127.0.0.1
# `openssl ca` rather than `openssl x509`, since only it takes dates in the past.
set -eu
dir=$1
cd "$dir"

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null; }

# A CA's folder for `openssl ca`: its database, serial and the config naming them.
make_ca() {
    name=$1
    key "$name"
    openssl req -x509 -new -key "$name.key" -subj "/CN=Torvane test $name" -days 2 \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
        -out "$name.pem"
    mkdir "$name.db"
    : >"$name.db/index.txt"
    echo 01 >"$name.db/serial"
    cat >"$name.cnf" <<CNF
[ca]
default_ca = this
[this]
dir = $dir/$name.db
database = \$dir/index.txt
serial = \$dir/serial
new_certs_dir = \$dir
certificate = $dir/$name.pem
private_key = $dir/$name.key
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = none
[anything]
commonName = supplied
[server]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = \${ENV::SAN}
CNF
}

# sign CA NAME SAN START END: a server certificate NAME by CA
sign() {
    key "$2"
    openssl req -new -key "$2.key" -subj "/CN=$2" -out "$2.csr"
    SAN=$3 openssl ca -batch -notext -config "$1.cnf" -extensions server -startdate "$4" \
        -enddate "$5" -in "$2.csr" -out "$2.pem" 2>/dev/null
}

make_ca ca
make_ca other
now=$(date -u -d "1 hour ago" +%Y%m%d%H%M%SZ)
tomorrow=$(date -u -d tomorrow +%Y%m%d%H%M%SZ)
sign ca good "IP:127.0.0.1,DNS:good.torvane.test" "$now" "$tomorrow"
sign ca wrongname "DNS:wrong.torvane.test" "$now" "$tomorrow"
sign ca expired "IP:127.0.0.1" 20000101000000Z 20010101000000Z
sign ca future "IP:127.0.0.1" 20900101000000Z 20910101000000Z
sign other unknownca "IP:127.0.0.1" "$now" "$tomorrow"
key selfsigned
openssl req -x509 -new -key selfsigned.key -subj /CN=127.0.0.1 -days 1 \
    -addext subjectAltName=IP:127.0.0.1 -out selfsigned.pem
