#!/usr/bin/env bash
# The kestova command as a user runs it: a tree zipped and unzipped back
# whole, chosen entries, the listing, test on a good and on a damaged
# archive, gunzip against gzip, the exit status of a usage error and of a
# missing archive, and Ctrl-C during a long zip, which must leave neither
# an archive nor the writer's temporary file.
#
#   kestova_tool_test.sh <source dir> <build dir> [cmake]
set -uo pipefail
build_dir=$2
kestova="$build_dir/tools/kestova/kestova"
if [ ! -x "$kestova" ]; then
  echo "FAIL: $kestova not built"
  exit 1
fi

. "$(dirname "$0")/lib/expect.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/kestova-tool-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# The sample tree: text, binary, empty and nested files.
mkdir -p src/tree/sub/deeper
seq 1 20000 >src/tree/numbers.txt
head -c 70000 /dev/urandom >src/tree/sub/random.bin
: >src/tree/sub/deeper/empty
printf 'one line\n' >src/tree/sub/deeper/line.txt
printf 'on its own\n' >src/single.txt

echo "== zip and unzip a tree"
expect_status 0 "zip" "$kestova" zip out.zip src/tree src/single.txt
expect_status 0 "unzip" "$kestova" unzip out.zip -d whole
diff -r src/tree whole/tree >/dev/null || fail "the unzipped tree differs from its source"
cmp -s src/single.txt whole/single.txt || fail "the file from the second path differs"
# Info-ZIP reads what the tool wrote.
unzip -tq out.zip >/dev/null || fail "unzip -t refuses the tool's archive"

echo "== unzip chosen entries"
expect_status 0 "unzip of two entries" "$kestova" unzip out.zip tree/numbers.txt tree/sub/deeper/line.txt -d chosen
[ "$(cd chosen && find . -type f | sort | tr '\n' ' ')" = "./tree/numbers.txt ./tree/sub/deeper/line.txt " ] ||
  fail "unzip of chosen entries made: $(cd chosen && find . -type f | tr '\n' ' ')"
cmp -s src/tree/numbers.txt chosen/tree/numbers.txt || fail "the chosen entry differs from its source"
expect_status 3 "unzip of a missing entry" "$kestova" unzip out.zip no/such/entry -d chosen
grep -q "no/such/entry" stderr || fail "the missing entry is not named: $(cat stderr)"

echo "== list"
expect_status 0 "list" "$kestova" list out.zip
for file in tree/numbers.txt tree/sub/random.bin tree/sub/deeper/empty single.txt; do
  size=$(stat -c %s "src/$file")
  awk -v name="$file" -v size="$size" '$NF == name && $1 == size { found = 1 } END { exit !found }' stdout ||
    fail "list shows no row '$size ... $file'"
done

echo "== test"
expect_status 0 "test of a good archive" "$kestova" test out.zip
# One flipped byte in the middle of the deflated data of the only entry:
# the local header is 30 bytes, the name and the extra field.
expect_status 0 "zip of one file" "$kestova" zip damaged.zip src/tree/numbers.txt
python3 - damaged.zip <<'PY'
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
name_length, extra_length = struct.unpack_from("<HH", data, 26)
compressed = struct.unpack_from("<I", data, 18)[0]
data[30 + name_length + extra_length + compressed // 2] ^= 0x55
open(path, "wb").write(data)
PY
expect_status 4 "test of a damaged archive" "$kestova" test damaged.zip
grep -q "numbers.txt" stderr || fail "test does not name the damaged entry: $(cat stderr)"
expect_status 4 "unzip of a damaged archive" "$kestova" unzip damaged.zip -d damaged
grep -q "^kestova: .*numbers.txt" stderr || fail "unzip does not name the damaged entry: $(cat stderr)"

echo "== gunzip"
seq 1 50000 >plain.txt
gzip -c plain.txt >copy.txt.gz
expect_status 0 "gunzip to the default name" "$kestova" gunzip copy.txt.gz
cmp -s plain.txt copy.txt || fail "gunzip's default output differs from what gzip was given"
expect_status 0 "gunzip -o" "$kestova" gunzip copy.txt.gz -o named.txt
cmp -s plain.txt named.txt || fail "gunzip -o's output differs from what gzip was given"
expect_status 2 "gunzip of a name without .gz and no -o" "$kestova" gunzip plain.txt

echo "== usage errors and a missing archive"
expect_status 2 "no command" "$kestova"
expect_status 2 "an unknown option" "$kestova" list --no-such-option out.zip
expect_status 2 "zip without paths" "$kestova" zip only.zip
expect_status 0 "--help" "$kestova" --help
grep -q "130" stdout || fail "--help lists no exit status"
expect_status 0 "--version" "$kestova" --version
grep -qE "^kestova [0-9]+\.[0-9]+\.[0-9]+$" stdout || fail "--version prints '$(cat stdout)'"
for command in list test unzip; do
  expect_status 3 "$command of a missing archive" "$kestova" "$command" missing.zip
  grep -q "^kestova: not found: missing.zip" stderr || fail "$command of a missing archive says: $(cat stderr)"
done
expect_status 3 "zip of a missing path" "$kestova" zip never.zip no-such-folder
[ -e never.zip ] && fail "zip of a missing path made an archive"

echo "== Ctrl-C during a long zip"
mkdir -p big interrupted
head -c 200M /dev/urandom >big/random.bin
# With job control on, the background job keeps SIGINT (a script's
# background jobs otherwise ignore it).
set -m
"$kestova" zip --progress interrupted/big.zip big 2>interrupted.err &
zipping=$!
set +m
# The bar's first drawing says the work has started; with no report in
# time the signal goes anyway.
for _ in $(seq 1 15); do
  [ -s interrupted.err ] && break
  sleep 0.1
done
kill -INT "$zipping"
wait "$zipping"
status=$?
[ "$status" -eq 130 ] || fail "zip after Ctrl-C: exit status $status, expected 130 ($(tail -c 300 interrupted.err))"
left=$(ls -A interrupted)
[ -z "$left" ] || fail "zip after Ctrl-C left: $left"

echo "== Ctrl-C during a zip of paths in two folders, over an archive"
# Paths in two folders, over an archive: the old archive must stay.
mkdir -p small
echo "small file" >small/note.txt
"$kestova" zip interrupted/old.zip small >/dev/null 2>&1 || fail "zip of a small folder failed"
cp interrupted/old.zip old.copy
set -m
"$kestova" zip --progress interrupted/old.zip small/note.txt big/random.bin 2>interrupted.err &
zipping=$!
set +m
# The bar counts the large file's bytes once its entry has started (the
# bar cuts the name short), well before it ends.
for _ in $(seq 1 50); do
  grep -q "MiB / 200" interrupted.err 2>/dev/null && break
  sleep 0.02
done
kill -INT "$zipping"
wait "$zipping"
status=$?
[ "$status" -eq 130 ] || fail "two-folder zip after Ctrl-C: exit status $status, expected 130"
cmp -s interrupted/old.zip old.copy || fail "two-folder zip after Ctrl-C changed the old archive"
left=$(ls -A interrupted)
[ "$left" = old.zip ] || fail "two-folder zip after Ctrl-C left: $left"

echo "== zip of paths in two folders"
"$kestova" zip -a interrupted/old.zip small/note.txt src/tree/numbers.txt >/dev/null 2>&1 ||
  fail "zip -a of paths in two folders failed"
"$kestova" list interrupted/old.zip >listing.txt 2>&1 || fail "list after a two-folder append failed"
grep -q "small/note.txt" listing.txt || fail "the old entry is gone after a two-folder append"
grep -q " numbers.txt" listing.txt || fail "the second folder's entry is missing: $(cat listing.txt)"
[ "$(ls -A interrupted)" = old.zip ] || fail "a two-folder append left: $(ls -A interrupted)"

echo "== unzip into a folder the user may not make"
# As an unprivileged user, so that the folder's permission bits hold.
if [ "$(id -u)" -eq 0 ]; then
  mkdir -p locked && chmod 755 "$work" locked && chmod 644 out.zip
  expect_status 6 "unzip into a folder that may not be made" \
    setpriv --reuid=65534 --regid=65534 --clear-groups "$kestova" unzip out.zip -d locked/out
  grep -q "permission denied" stderr || fail "the refused folder is not told as such: $(cat stderr)"
fi

if [ "$failures" -ne 0 ]; then
  echo "kestova tool test: $failures failures"
  exit 1
fi
echo "kestova tool test passed"
