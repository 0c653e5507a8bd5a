#!/bin/sh
# Assembles the smali sources under src/ into the small DEX images the
# instruction-decoder tests walk, and keeps beside each image (<name>.dex)
# dexdump's disassembly of it (<name>.dexdump.txt), which the tests read as
# the independent account of every instruction's offset, width and opcode.
# The outputs are committed; rerun this only when a source changes.
#   formats:  every instruction format of the standard opcode set, each of
#             the three payload kinds, a try/catch and a method without code
#   payloads: large packed and sparse switches, array data of every element
#             width (odd byte counts, an empty array), a long method, and an
#             interface with no code at all
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build() {
  name=$1
  shift
  # API level 15 keeps the image at version 035.
  (cd "$here/src" && smali assemble -a 15 -o "$work/$name.dex" "$@")
  cp "$work/$name.dex" "$here/$name.dex"
  # dexdump names the file it read on its first line; keep only the base name.
  (cd "$work" && dexdump -d "$name.dex") > "$here/$name.dexdump.txt"
}

build formats Formats.smali
build payloads Payloads.smali Shapes.smali
