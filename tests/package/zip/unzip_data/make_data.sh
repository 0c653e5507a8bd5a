#!/usr/bin/env bash
# Writes unzip_p.tsv beside this script: for every fixture APK in
# tests/fixtures/ and every entry name in its directory (each name once, in
# directory order), what zipinfo lists and what `unzip -p APK NAME` writes:
#   records   how many directory records bear the name
#   methods   their methods as zipinfo names them (stor, defN, bzp2 ...), by ","
#   declared  the sum of their uncompressed sizes
#   unzip_status, bytes, sha256   unzip's exit status, and the count and
#             SHA-256 of the bytes it wrote (for a shared name, all records in
#             directory order)
# The tests extract the same records to a descriptor and compare. Tools:
# unzip, zipinfo, sha256sum. Usage: make_data.sh (from anywhere).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$(cd "$here/../../../fixtures" && pwd)
out=$here/unzip_p.tsv
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

{
  printf 'fixture\tname\trecords\tmethods\tdeclared\tunzip_status\tbytes\tsha256\n'
  for apk in "$fixtures"/*.apk; do
    fixture=$(basename "$apk")
    # Short listing lines: permissions, version, system, size, type, method,
    # date, time, name (the fixtures' names hold no blank).
    zipinfo -s "$apk" 2> /dev/null | awk 'NF >= 9 && $2 ~ /^[0-9]+\.[0-9]+$/' > "$work/list" || true
    awk '{ n = $9; for (i = 10; i <= NF; ++i) n = n " " $i; print n }' "$work/list" |
      awk '!seen[$0]++' > "$work/unique"
    while IFS= read -r name; do
      # unzip matches names as patterns: none of the fixtures' names holds a
      # wildcard character, so each matches only itself.
      case $name in *[][*?\\]*) echo "wildcard in $fixture: $name" >&2; exit 1 ;; esac
      read -r records methods declared < <(awk -v want="$name" '
        { n = $9; for (i = 10; i <= NF; ++i) n = n " " $i }
        n == want { c++; m = m (c > 1 ? "," : "") $6; s += $4 }
        END { printf "%d %s %.0f\n", c, m, s }' "$work/list")
      status=0
      unzip -p "$apk" "$name" > "$work/data" 2> /dev/null || status=$?
      bytes=$(stat -c %s "$work/data")
      sum=$(sha256sum < "$work/data" | cut -d' ' -f1)
      printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$fixture" "$name" "$records" "$methods" \
        "$declared" "$status" "$bytes" "$sum"
    done < "$work/unique"
  done
} > "$out"
echo "wrote $out ($(($(wc -l < "$out") - 1)) names)"
