#!/bin/sh
# Makes the PKCS#7 signature blocks the signature tests read, with openssl and
# the JDK's keytool and jarsigner, and records the MD5 of every certificate in
# each block as `openssl x509 -outform DER | md5sum` computes it, in
# <block>.md5 (one digest per line, upper case, in the block's order).
# The outputs are committed; rerun only to change them.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

subj() { printf '/CN=%s/O=apkscan tests' "$1"; }
md5_of_block() {  # one upper-case MD5 per certificate of a DER block, in the block's order
  openssl pkcs7 -inform DER -in "$1" -print_certs |
    awk -v dir="$work" '/BEGIN CERT/{n++; on=1} on{print > (dir "/split." n ".pem")} /END CERT/{on=0}'
  for f in $(ls split.*.pem 2>/dev/null | sort -t. -k2 -n); do
    openssl x509 -in "$f" -outform DER | md5sum | cut -d' ' -f1 | tr a-f A-F
  done
  rm -f split.*.pem
}

# A chain of three: root, intermediate, leaf.
openssl req -x509 -newkey rsa:1024 -nodes -keyout root.key -out root.pem -days 7300 \
  -subj "$(subj root)" -addext basicConstraints=critical,CA:TRUE 2>/dev/null
openssl req -newkey rsa:1024 -nodes -keyout mid.key -out mid.csr -subj "$(subj intermediate)" 2>/dev/null
printf 'basicConstraints=critical,CA:TRUE\n' > ca.ext
openssl x509 -req -in mid.csr -CA root.pem -CAkey root.key -set_serial 2 -days 7300 \
  -extfile ca.ext -out mid.pem 2>/dev/null
openssl req -newkey rsa:1024 -nodes -keyout leaf.key -out leaf.csr -subj "$(subj leaf)" 2>/dev/null
openssl x509 -req -in leaf.csr -CA mid.pem -CAkey mid.key -set_serial 3 -days 7300 \
  -out leaf.pem 2>/dev/null

printf 'Manifest-Version: 1.0\r\n\r\n' > content.sf

# One certificate: a detached signature as jarsigner-style signing makes it.
openssl smime -sign -binary -noattr -md sha256 -outform DER -signer leaf.pem -inkey leaf.key \
  -in content.sf -out "$here/one.p7s"
md5_of_block "$here/one.p7s" > "$here/one.md5"

# A chain of three, leaf first as the signer lists it.
cat leaf.pem mid.pem root.pem > chain.pem
openssl crl2pkcs7 -nocrl -certfile chain.pem -outform DER -out "$here/chain3.p7b"
md5_of_block "$here/chain3.p7b" > "$here/chain3.md5"

# A signature streamed with its content: BER with indefinite lengths around
# DER certificates.
openssl smime -sign -binary -noattr -md sha256 -nodetach -stream -outform DER -signer leaf.pem \
  -inkey leaf.key -certfile mid.pem -in content.sf -out "$here/ber.p7s"
md5_of_block "$here/ber.p7s" > "$here/ber.md5"
# ...and the same block re-encoded as DER by openssl.
openssl pkcs7 -inform DER -in "$here/ber.p7s" -outform DER -out "$here/ber_as_der.p7s"

# A signature without a certificates field.
openssl smime -sign -binary -noattr -md sha256 -nocerts -outform DER -signer leaf.pem \
  -inkey leaf.key -in content.sf -out "$here/nocerts.p7s"
md5_of_block "$here/nocerts.p7s" > "$here/nocerts.md5"

# Twelve self-signed certificates in one block.
: > twelve.pem
for i in 1 2 3 4 5 6 7 8 9 10 11 12; do
  openssl req -x509 -newkey rsa:1024 -nodes -keyout k$i.key -out c$i.pem -days 7300 \
    -subj "$(subj "cert $i")" 2>/dev/null
  cat c$i.pem >> twelve.pem
done
openssl crl2pkcs7 -nocrl -certfile twelve.pem -outform DER -out "$here/twelve.p7b"
md5_of_block "$here/twelve.p7b" > "$here/twelve.md5"

# A jar signed by jarsigner with a keytool key (DSA, so its block is
# META-INF/SIGNER.DSA), kept whole as a real signed archive, and its block.
keytool -genkeypair -keyalg DSA -keysize 1024 -alias signer -dname "CN=jarsigner,O=apkscan tests" \
  -validity 7300 -keystore ks.p12 -storetype PKCS12 -storepass testpass -keypass testpass 2>/dev/null
printf 'hello\n' > hello.txt
zip -q -X unsigned.jar hello.txt
jarsigner -keystore ks.p12 -storepass testpass -signedjar signed.jar unsigned.jar signer 2>/dev/null >/dev/null
cp signed.jar "$here/jarsigner.jar"
python3 - signed.jar "$here/jarsigner.p7s" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    name = [n for n in z.namelist() if n.endswith(".DSA")][0]
    open(sys.argv[2], "wb").write(z.read(name))
PY
keytool -exportcert -rfc -alias signer -keystore ks.p12 -storepass testpass > jarsigner.pem 2>/dev/null
md5_of_block "$here/jarsigner.p7s" > "$here/jarsigner.md5"
