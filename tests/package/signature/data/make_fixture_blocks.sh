#!/bin/sh
# Copies the signature blocks of two fixture APKs (tests/fixtures/basic.apk
# and chain.apk, META-INF/CERT.RSA, DER as apksigner wrote them) to
# fixture_<name>.rsa, and records the MD5 of each of their certificates as
# `openssl x509 -outform DER | md5sum` computes it, in fixture_<name>.md5
# (one digest per line, upper case, in the block's order). The BER tests
# re-encode these blocks in other forms and expect these digests wherever the
# block is converted back to DER. Unlike make_data.sh this makes no keys, so
# it gives the same files every time; the outputs are committed.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/../../../fixtures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for name in basic chain; do
  unzip -p "$fixtures/$name.apk" META-INF/CERT.RSA > "$here/fixture_$name.rsa"
  openssl pkcs7 -inform DER -in "$here/fixture_$name.rsa" -print_certs |
    awk -v dir="$work" '/BEGIN CERT/{n++; on=1} on{print > (dir "/split." n ".pem")} /END CERT/{on=0}'
  : > "$here/fixture_$name.md5"
  for f in $(cd "$work" && ls split.*.pem | sort -t. -k2 -n); do
    openssl x509 -in "$work/$f" -outform DER | md5sum | cut -d' ' -f1 | tr a-f A-F >> "$here/fixture_$name.md5"
  done
  rm -f "$work"/split.*.pem
done
