#!/usr/bin/env bash
# The kestova commands that read an archive, on archives that try them:
# test finds a damaged first copy of a name stored twice (as unzip -t does)
# and reads a name holding a zero byte, with no scratch folder; list, test
# and unzip refuse an archive the reader refuses as it opens, a FIFO and a
# folder, at once and with the reason; names with control characters reach
# the terminal escaped (checked in the output and on a real terminal under
# tmux); and kestova zip names every file of a tree it could not read.
#
#   kestova_reading_test.sh <source dir> <build dir> [cmake]
set -uo pipefail
build_dir=$2
kestova="$build_dir/tools/kestova/kestova"
if [ ! -x "$kestova" ]; then
  echo "FAIL: $kestova not built"
  exit 1
fi

. "$(dirname "$0")/lib/expect.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/kestova-reading-XXXXXX")
socket="kestova-reading-$$"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null
  chmod -R u+rwX "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1

# Nothing may wait for ever.
expect_timeout=20

echo "== test: every entry by its place"
python3 - <<'PY'
import struct, zipfile

def write(path, entries):
    with zipfile.ZipFile(path, "w") as archive:
        for name, data in entries:
            archive.writestr(name, data)

# x.txt twice, the first copy's data damaged: a byte of it flipped.
import warnings
warnings.simplefilter("ignore")
write("twice.zip", [("x.txt", b"first copy\n"), ("x.txt", b"second copy\n")])
data = bytearray(open("twice.zip", "rb").read())
name_length, extra_length = struct.unpack_from("<HH", data, 26)
data[30 + name_length + extra_length] ^= 0x55
open("twice.zip", "wb").write(data)

# A name holding a zero byte: "a?b.txt" with the ? made 0 in both headers.
write("zero.zip", [("a?b.txt", b"sound data\n")])
data = open("zero.zip", "rb").read().replace(b"a?b.txt", b"a\0b.txt")
open("zero.zip", "wb").write(data)
PY
expect_status 4 "test of a name stored twice, its first copy damaged" "$kestova" test twice.zip
grep -q "x.txt (entry 1)" stderr || fail "test does not name the damaged first copy: $(cat stderr)"
grep -q "2 entries tested, 1 bad" stdout || fail "test of twice.zip says: $(cat stdout)"
unzip -tq twice.zip >/dev/null 2>&1
[ $? -eq 2 ] || fail "unzip -t, the judge, does not find twice.zip damaged"
expect_status 0 "test of a name holding a zero byte" "$kestova" test zero.zip
grep -q "1 entries tested, 0 bad" stdout || fail "test of zero.zip says: $(cat stdout) $(cat stderr)"
expect_status 0 "test with TMPDIR missing" env TMPDIR="$work/no/such/folder" "$kestova" test zero.zip
[ -z "$(ls -A "$work" | grep -v -e '^twice.zip$' -e '^zero.zip$' -e '^std')" ] ||
  fail "test left something behind: $(ls -A "$work")"

echo "== archives that cannot be read"
# A ZIP64 end record whose size field says 8 bytes more than it holds
# (libzip's incons-eocd64-gap): the reader refuses the directory as it opens.
python3 - <<'PY'
import io, struct, zipfile
buffer = io.BytesIO()
with zipfile.ZipFile(buffer, "w") as archive:
    archive.writestr("a.txt", "hello\n")
data = buffer.getvalue()
end = data.rfind(b"PK\x05\x06")
count, size, offset = struct.unpack_from("<HII", data, end + 10)
body = data[:end]
# signature, record size (44 + 8: wrong), versions, disks, counts, size, offset
record = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44 + 8, 45, 45, 0, 0, count, count, size, offset)
locator = struct.pack("<IIQI", 0x07064B50, 0, len(body), 1)
ones = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
open("gap.zip", "wb").write(body + record + locator + ones)
PY
mkfifo fifo.zip
mkdir folder.zip
for command in list test unzip; do
  expect_status 4 "$command of an archive refused as it opens" "$kestova" "$command" gap.zip
  grep -q "^kestova: inconsistent archive: gap.zip" stderr || fail "$command of gap.zip says: $(cat stderr)"
  [ -s stdout ] && fail "$command of gap.zip printed: $(cat stdout)"
  expect_status 5 "$command of a FIFO" "$kestova" "$command" fifo.zip
  grep -q "^kestova: not a regular file: fifo.zip" stderr || fail "$command of a FIFO says: $(cat stderr)"
  expect_status 5 "$command of a folder" "$kestova" "$command" folder.zip
  grep -q "^kestova: not a regular file: folder.zip (Is a directory)" stderr ||
    fail "$command of a folder says: $(cat stderr)"
done
expect_status 4 "unzip of gap.zip into a new folder" "$kestova" unzip gap.zip -d gap-out
[ -e gap-out ] && fail "unzip of an archive that cannot be read made its destination"

echo "== names with control characters"
python3 - <<'PY'
import zipfile
with zipfile.ZipFile("evil.zip", "w") as archive:
    archive.writestr("\x1b]2;pwned\x07title.txt", "x")
    archive.writestr("line\n1 1 0%  2000-01-01 00:00  -rw-r--r--  forged.txt", "y")
    archive.writestr("back\rover\x1b[2J\x9b.txt", "z")
PY
# The raw bytes a terminal acts on: ESC, BEL, CR, LF inside a row, and C1.
has_controls() {
  LC_ALL=C grep -q $'\x1b\\|\x07\\|\r' "$1" || LC_ALL=C grep -qP '\xc2[\x80-\x9f]' "$1"
}
expect_status 0 "list of names with control characters" "$kestova" list evil.zip
has_controls stdout && fail "list printed raw control characters"
[ "$(wc -l <stdout)" -eq 5 ] || fail "list printed $(wc -l <stdout) lines for 3 entries: $(cat -A stdout)"
grep -qF '\x1B]2;pwned\x07title.txt' stdout || fail "list does not show the escaped name: $(cat stdout)"
grep -qF 'line\n1 1 0%' stdout || fail "list does not show the line feed escaped: $(cat stdout)"
grep -qF 'back\rover\x1B[2J\u009B.txt' stdout || fail "list does not show CR, ESC and C1 escaped: $(cat stdout)"
# A damaged entry's name in test's and unzip's reasons, and in the bar.
python3 - <<'PY'
data = bytearray(open("evil.zip", "rb").read())
data[data.find(b"title.txt") + len(b"title.txt")] ^= 0x55  # the first entry's one byte of data
open("evil-damaged.zip", "wb").write(bytes(data))
PY
expect_status 4 "test of a damaged entry with control characters" "$kestova" test evil-damaged.zip
has_controls stderr && fail "test printed raw control characters: $(cat -A stderr)"
grep -qF 'pwned\x07title.txt' stderr || fail "test does not name the entry escaped: $(cat stderr)"
expect_status 4 "unzip of a damaged entry with control characters" "$kestova" unzip --progress evil-damaged.zip -d evil-out
# The bar's own "\r" and "\033[K" are the only controls allowed in it.
sed 's/\r//g; s/\x1b\[K//g' stderr >stderr.names
has_controls stderr.names && fail "unzip printed raw control characters: $(cat -A stderr)"
grep -qF 'pwned\x07title.txt' stderr || fail "unzip does not name the entry escaped: $(cat stderr)"

echo "== names with control characters on a terminal"
if command -v tmux >/dev/null; then
  tmux -L "$socket" -f /dev/null new-session -d -s reading -x 200 -y 20 \
    "printf '\\033]2;%s\\007' before; '$kestova' list '$work/evil.zip'; echo LISTED; sleep 60"
  for _ in $(seq 1 100); do
    tmux -L "$socket" capture-pane -p -t reading 2>/dev/null | grep -q LISTED && break
    sleep 0.1
  done
  tmux -L "$socket" capture-pane -p -t reading >pane.txt
  title=$(tmux -L "$socket" display-message -p -t reading '#{pane_title}')
  [ "$title" = before ] || fail "the listing retitled the terminal's window: '$title'"
  grep -qF 'pwned' pane.txt || fail "the terminal shows no listing: $(cat pane.txt)"
  [ "$(grep -c 'forged.txt' pane.txt)" -eq 1 ] && grep -q '^ .* line\\n1 1 0%.*forged.txt' pane.txt ||
    fail "the line feed forged a row on the terminal: $(cat pane.txt)"
  grep -qF 'back\rover\x1B[2J' pane.txt || fail "the terminal lost the carriage return's row: $(cat pane.txt)"
  tmux -L "$socket" kill-server 2>/dev/null
else
  fail "tmux is not installed (scripts/setup.sh installs it)"
fi

echo "== zip names every file it could not read"
mkdir -p tree/sub out
echo a >tree/a.txt
echo b >tree/sub/b.txt
echo c >tree/c.txt
chmod 000 tree/a.txt tree/sub/b.txt
chmod 755 "$work"
chmod 777 out
# Permission bits stop only a user who is not root.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
expect_status 6 "zip of a tree with two unreadable files" "${as_user[@]}" "$kestova" zip out/tree.zip tree
grep -q "^kestova: permission denied: tree/a.txt" stderr || fail "zip does not name the first file: $(cat stderr)"
grep -q "^kestova: permission denied: tree/sub/b.txt" stderr || fail "zip does not name the second file: $(cat stderr)"
unzip -Z1 out/tree.zip 2>/dev/null | grep -qx "tree/c.txt" || fail "the readable file is not archived"
chmod 644 tree/a.txt tree/sub/b.txt

if [ "$failures" -ne 0 ]; then
  echo "kestova reading test: $failures failures"
  exit 1
fi
echo "kestova reading test passed"
