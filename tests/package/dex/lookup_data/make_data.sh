#!/usr/bin/env bash
# Rebuilds the DEX fixtures of the lookup and code-item tests, beside this
# script:
#   lookup.dex            src/*.smali assembled by smali (--api 15, DEX 035):
#                         eight classes, and methods without tries, with one
#                         typed handler, a catch-all alone, nested tries with
#                         typed handlers and a catch-all, and tries sharing
#                         handlers
#   basic.dex             classes.dex of tests/fixtures/basic.apk (unzip -p)
#   NAME.dexdump.txt      `dexdump -d -f` of each: classes in class_def order,
#                         each method's code item offset, instructions, tries
#                         and handlers
#   NAME.code_items.tsv   from `baksmali dump` (its annotated layout): each
#                         code_item's offset and where the next item of the
#                         file starts, so its size is known to within the
#                         padding to the next 4-byte boundary
# Deterministic: smali gives the same bytes for the same sources.
# Tools: smali, baksmali, dexdump, unzip (Debian packages smali, dexdump, unzip).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$(cd "$here/../../../fixtures" && pwd)
cd "$here"

smali assemble --api 15 -o lookup.dex src
unzip -p "$fixtures/basic.apk" classes.dex > basic.dex

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in lookup basic; do
  # Run from this folder so that the text names the file without a path.
  dexdump -d -f "$name.dex" > "$name.dexdump.txt" 2> /dev/null
  baksmali dump "$name.dex" > "$work/$name.dump" 2> /dev/null
  # In the code_item section each "[N] code_item:" label is followed by the
  # item's first annotated offset; the first offset after the next section's
  # heading is where the last item's successor starts. Offsets in hex.
  awk '
    /\|code_item section$/ { inCode = 1; next }
    inCode && /\|[a-z_]+ section$/ { after = 1; next }
    inCode && /\|\[[0-9]+\] code_item:/ { pending = 1; next }
    inCode && /^[0-9a-f]+:/ {
      offset = substr($1, 1, length($1) - 1)
      if (after) { next_start = offset; exit }
      if (pending) { starts[n++] = offset; pending = 0 }
    }
    END {
      print "code_off\tnext_item_off"
      for (i = 0; i < n; ++i) print starts[i] "\t" (i + 1 < n ? starts[i + 1] : next_start)
    }' "$work/$name.dump" > "$name.code_items.tsv"
done
echo "wrote lookup.dex basic.dex and their reports in $here"
