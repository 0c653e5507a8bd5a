#!/bin/sh
# Tests the scan-cli launcher as a user meets it: from other working folders,
# through a symbolic link, and copied (with the jar, the keys file, the sample
# inputs and the library, at the same places relative to each other) to another
# folder; its exit statuses, which are main's System.exit; and that the script
# names no path of the build tree or of the checkout.
#
# usage: scan_cli_launcher_test.sh BUILD_DIR JAVA_BUILD_DIR LIBRARY SOURCE_DIR FIXTURE_DIR
set -eu
top=$1
javadir=$2
lib=$3
src=$4
fixtures=$5
script=$javadir/scan-cli
failures=0
passes=0

fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}
pass() {
  passes=$((passes + 1))
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# run NAME EXPECTED_STATUS PATTERN COMMAND...: runs the command, keeps its output
# (both streams) in $tmp/NAME.out, and checks the status and that the output
# holds the fixed text PATTERN.
run() {
  name=$1
  want=$2
  pattern=$3
  shift 3
  rc=0
  "$@" >"$tmp/$name.out" 2>&1 || rc=$?
  if [ "$rc" -ne "$want" ]; then
    fail "$name: exit status $rc, expected $want"
    sed 's/^/    /' "$tmp/$name.out"
  elif ! grep -qF -- "$pattern" "$tmp/$name.out"; then
    fail "$name: the output lacks <$pattern>"
    sed 's/^/    /' "$tmp/$name.out"
  else
    pass
  fi
}

# 1. No absolute path of this build or checkout in the script.
for p in "$top" "$src"; do
  if grep -qF -- "$p" "$script"; then
    fail "the launcher names $p:"
    grep -nF -- "$p" "$script" | sed 's/^/    /'
  else
    pass
  fi
done

detected='basic.apk: detected: record 100 "Sample.Dex.Holder" (type 3); side finding: record 200'

# 2. From other working folders.
run help-elsewhere 0 "usage: scan-cli COMMAND" sh -c 'cd / && "$0" --help' "$script"
run sample-from-root 0 "$detected" sh -c 'cd / && "$0"' "$script"
run sample-from-tmp 0 "$detected" sh -c 'cd "$1" && "$0"' "$script" "$tmp"
# A relative APK path is the caller's, resolved in the caller's folder.
run relative-apk 1 "basic.apk: detected: record 100" \
  sh -c 'cd "$1" && "$0" scan basic.apk --db "$2"' "$script" "$fixtures" "$javadir/sample/sample.db"

# 3. Through a symbolic link in another folder.
mkdir -p "$tmp/bin"
ln -s "$script" "$tmp/bin/scan-cli"
run symlink 0 "$detected" sh -c 'cd / && "$0"' "$tmp/bin/scan-cli"

# 4. Copied elsewhere with what it needs, the original out of reach by name.
case "$javadir" in
  "$top"/*) rel_java=${javadir#"$top"/} ;;
  *) rel_java=java ;;
esac
moved=$tmp/moved
mkdir -p "$moved/$rel_java"
cp "$script" "$javadir/apkscan-host.jar" "$moved/$rel_java/"
if [ -f "$javadir/format-keys.txt" ]; then
  cp "$javadir/format-keys.txt" "$moved/$rel_java/"
fi
mkdir -p "$moved/$rel_java/sample"
cp "$javadir/sample/sample-update.txt" "$javadir/sample/basic.apk" "$moved/$rel_java/sample/"
case "$lib" in
  "$top"/*)
    rel_lib=${lib#"$top"/}
    mkdir -p "$(dirname "$moved/$rel_lib")"
    cp "$lib" "$moved/$rel_lib"
    ;;
  *)
    # A library from outside the build is named as given; it stays where it is.
    ;;
esac
mcli=$moved/$rel_java/scan-cli
run moved-sample 0 "$detected" sh -c 'cd / && "$0"' "$mcli"
run moved-sample-db 0 "$moved/$rel_java/sample/sample.db" sh -c 'cd / && "$0"' "$mcli"
if grep -qF -- "$top" "$tmp/moved-sample.out"; then
  fail "the moved launcher used a file of the build tree:"
  grep -F -- "$top" "$tmp/moved-sample.out" | sed 's/^/    /'
else
  pass
fi

# 5. Exit statuses, through main: 0 clean, 1 detected, 2 errors.
mdb=$moved/$rel_java/sample/sample.db
printf 'record 1\nrecordType 3\ntext5 Never\nfeature PackageName invalid.never\n' >"$tmp/never.txt"
run create 0 "the database now holds 1 record" "$mcli" create "$tmp/never.db" "$tmp/never.txt"
run clean 0 "basic.apk: clean (no record matched)" "$mcli" scan "$fixtures/basic.apk" --db "$tmp/never.db"
run detected 1 "basic.apk: detected" "$mcli" scan "$fixtures/basic.apk" --db "$mdb"
run first-form 1 "basic.apk: detected" "$mcli" "$fixtures/basic.apk" "$mdb"
run missing-apk 2 "error: no such file" "$mcli" scan "$tmp/none.apk" --db "$mdb"
run unopened-apk 2 "error: the archive did not open" "$mcli" scan "$fixtures/bad_21_bytes.apk" --db "$mdb"
run missing-db 2 "does not load: status -1" "$mcli" scan "$fixtures/basic.apk" --db "$tmp/none.db"
run missing-update 2 "cannot read the update file $tmp/none.txt: no such file" \
  "$mcli" update "$mdb" "$tmp/none.txt"
run header-json 0 '"formatVersion":4' "$mcli" header "$mdb" --json
run usage 2 "unknown command 'frobnicate'" "$mcli" frobnicate
run no-library 2 "cannot be loaded" env APKSCAN_LIBRARY="$tmp/none.so" "$mcli" header "$mdb"

# 6. A library without the native methods: a shared object the library itself
# links (zlib, found through the loader), which loads but exports none of them.
# check reports the missing feature check for every APK; the other commands
# report the missing method.
other=$(ldd "$lib" 2>/dev/null | awk '$1 ~ /^libz\.so/ && $3 ~ /^\// { print $3; exit }')
if [ -n "$other" ]; then
  run no-opcode 2 "this library lacks the feature check" \
    env APKSCAN_LIBRARY="$other" "$mcli" check "$fixtures/basic.apk" "$fixtures/nodex.apk"
  run no-opcode-json 2 '"outcome":"error","error":"not checked: this library lacks the feature check' \
    env APKSCAN_LIBRARY="$other" "$mcli" check --json "$fixtures/basic.apk"
  run no-natives 2 "lacks the native method 'int orvex.common.module.velscanner.impl.ApkScannerV2.nativeLoadZkfHeaderBytes" env APKSCAN_LIBRARY="$other" "$mcli" header "$mdb"
else
  echo "SKIP the library links no zlib shared object: no library without the native methods to try"
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
