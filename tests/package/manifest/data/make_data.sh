#!/bin/sh
# Compiles the manifests under src/ with aapt against a tiny framework package
# (attribute ids only) and keeps, for each, the binary manifest (<name>.bin)
# and aapt's own dump of its tree (<name>.xmltree.txt). The outputs are
# committed; rerun this only when a source manifest changes.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

aapt package -f -x -M "$here/src/framework/AndroidManifest.xml" -S "$here/src/framework/res" \
  -F "$work/framework.apk"

for name in printer unicode; do
  aapt package -f -M "$here/src/$name/AndroidManifest.xml" -I "$work/framework.apk" \
    -F "$work/$name.apk"
  python3 - "$work/$name.apk" "$here/$name.bin" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    open(sys.argv[2], "wb").write(z.read("AndroidManifest.xml"))
PY
  aapt dump xmltree "$work/$name.apk" AndroidManifest.xml > "$here/$name.xmltree.txt"
done
