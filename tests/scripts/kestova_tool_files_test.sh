#!/usr/bin/env bash
# The kestova tool never loses a file: gunzip of bad input, zip of the
# archive alone, zip and zip -a stopped by a file-size limit leave every
# existing file byte for byte and no hidden file; zip -a waits for another
# appender's lock so both sets of entries land; the archive is never stored
# in itself; archive names up to 255 bytes work whatever the paths; "-" is
# standard output and input, and a FIFO or a device is written through;
# Ctrl-C during gunzip, sent through a terminal under tmux, cancels cleanly.
#
#   kestova_tool_files_test.sh <source dir> <build dir> [cmake]
set -uo pipefail
build_dir=$2
kestova="$build_dir/tools/kestova/kestova"
if [ ! -x "$kestova" ]; then
  echo "FAIL: $kestova not built"
  exit 1
fi

. "$(dirname "$0")/lib/expect.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/kestova-files-XXXXXX")
tmux_server="kestova-files-$$"
cleanup() {
  tmux -L "$tmux_server" kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1

# no_hidden_files <folder> <what>: nothing of the library's staging stays.
no_hidden_files() {
  local left
  left=$(find "$1" -maxdepth 1 -name '.kestova-*' | head -n 3)
  [ -z "$left" ] || fail "$2 left $left"
}
# names_of <archive>: its entry names, one a line, read by Python's zipfile.
names_of() {
  python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$1"
}

mkdir -p one two big
printf 'first folder\n' >one/a.txt
printf 'second folder\n' >two/b.txt
seq 1 200000 >plain.txt
gzip -c plain.txt >plain.txt.gz

echo "== gunzip of bad input leaves the output as it was"
head -c 1000 plain.txt.gz >cut-in-data.gz
head -c $(($(stat -c %s plain.txt.gz) - 3)) plain.txt.gz >cut-in-trailer.gz
python3 - plain.txt.gz wrong-crc.gz <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[-8] ^= 0x55  # the trailer's CRC-32
open(sys.argv[2], "wb").write(data)
PY
printf 'plain text, no gzip\n' >not-gzip.gz
: >empty.gz
for input in cut-in-data.gz cut-in-trailer.gz wrong-crc.gz not-gzip.gz empty.gz; do
  # gzip itself refuses each of them.
  gzip -dc "$input" >/dev/null 2>&1 && fail "gzip -d takes $input"
  printf 'the old output\n' >old.out
  cp old.out old.copy
  expect_status nonzero "gunzip of $input" "$kestova" gunzip "$input" -o old.out
  cmp -s old.out old.copy || fail "gunzip of $input changed the existing output"
  expect_status nonzero "gunzip of $input from standard input" "$kestova" gunzip - -o old.out <"$input"
  cmp -s old.out old.copy || fail "gunzip of $input from standard input changed the existing output"
  expect_status nonzero "gunzip of $input to standard output" "$kestova" gunzip "$input" -o -
  [ -s stdout ] && fail "gunzip of $input wrote to standard output"
  no_hidden_files . "gunzip of $input"
done

echo "== - is standard input and output"
expect_status 0 "gunzip - to standard output" "$kestova" gunzip - <plain.txt.gz
cmp -s stdout plain.txt || fail "gunzip - gave other bytes on standard output"
cat plain.txt.gz | "$kestova" gunzip - -o piped.txt 2>stderr || fail "gunzip of a pipe to -o failed: $(cat stderr)"
cmp -s piped.txt plain.txt || fail "gunzip of a pipe gave other bytes"
"$kestova" gunzip plain.txt.gz -o - 2>stderr | cmp -s - plain.txt || fail "gunzip -o - through a pipe differs"
# A FIFO or a device at -o is written through, never replaced by a file.
mkfifo fifo
# The reader gives up in time should the tool never open the FIFO.
timeout 30 cat fifo >from-fifo.txt &
reader=$!
expect_status 0 "gunzip -o into a FIFO" "$kestova" gunzip plain.txt.gz -o fifo
wait "$reader"
[ -p fifo ] || fail "gunzip -o replaced the FIFO"
cmp -s from-fifo.txt plain.txt || fail "the FIFO's reader got other bytes"
# A null device of our own (only root may make one).
if mknod null c 1 3 2>/dev/null; then
  expect_status 0 "gunzip -o into a device" "$kestova" gunzip plain.txt.gz -o null
  [ -c null ] || fail "gunzip -o replaced the device"
fi
rm -f fifo null
expect_status 0 "zip to standard output" "$kestova" zip - one two/b.txt
unzip -tq stdout >/dev/null || fail "unzip -t refuses the archive zip - wrote"
[ "$(names_of stdout | sort | tr '\n' ' ')" = "b.txt one/a.txt " ] || fail "zip - stored: $(names_of stdout)"
"$kestova" zip - one 2>stderr | cat >piped.zip || fail "zip - through a pipe failed: $(cat stderr)"
unzip -tq piped.zip >/dev/null || fail "unzip -t refuses the archive zip - wrote through a pipe"
rm piped.zip
expect_status 2 "zip -a to standard output" "$kestova" zip -a - one
no_hidden_files . "zip to standard output"

echo "== the archive as its only input"
"$kestova" zip out.zip one two/b.txt >/dev/null 2>&1 || fail "zip of two folders failed"
cp out.zip out.copy
ln -s out.zip link.zip
for arguments in "out.zip out.zip" "-a out.zip out.zip" "out.zip ./out.zip link.zip" "out.zip *.zip"; do
  # shellcheck disable=SC2086  # the words and the glob are the point
  expect_status nonzero "zip $arguments" "$kestova" zip $arguments
  cmp -s out.zip out.copy || fail "zip $arguments changed the archive"
  grep -q "nothing to do" stderr || fail "zip $arguments says: $(cat stderr)"
done
rm link.zip

echo "== paths in several folders never store the archive"
for append in "" -a; do
  cp out.copy out.zip
  expect_status 0 "zip $append of a file and the current folder" "$kestova" zip $append out.zip two/b.txt .
  # Read whole first: grep -q leaving early would fail the pipe.
  names=$(names_of out.zip)
  grep -qx 'out.zip' <<<"$names" && fail "zip $append stored the old archive in the new one"
  grep -qx 'one/a.txt' <<<"$names" || fail "zip $append of the current folder lost one/a.txt: $names"
  no_hidden_files . "zip $append of the current folder"
done

echo "== archive names of 240 to 255 bytes"
for length in 240 250 255; do
  name=$(printf 'n%.0s' $(seq 1 $((length - 4)))).zip
  expect_status 0 "zip to a $length-byte name from one folder" "$kestova" zip "$name" one
  expect_status 0 "zip to a $length-byte name from two folders" "$kestova" zip "$name" one two/b.txt
  expect_status 0 "zip -a to a $length-byte name from two folders" "$kestova" zip -a "$name" plain.txt two
  [ "$(names_of "$name" | sort | tr '\n' ' ')" = "b.txt one/a.txt plain.txt two/b.txt " ] ||
    fail "the $length-byte archive holds: $(names_of "$name" | tr '\n' ' ')"
  rm -f "$name"
done

echo "== a file-size limit leaves every file as it was"
head -c 3M /dev/urandom >big/random.bin
# limited <command...>: under a 1 MiB file-size limit, the signal ignored so
# that the write fails with EFBIG.
limited() { (ulimit -f 1024 && trap '' XFSZ && exec "$@"); }
gzip -c big/random.bin >random.bin.gz
cp out.copy out.zip
for arguments in "zip out.zip one big" "zip -a out.zip one big" "zip -a out.zip big/random.bin two"; do
  # shellcheck disable=SC2086
  expect_status 5 "$arguments under a file-size limit" limited "$kestova" $arguments
  cmp -s out.zip out.copy || fail "$arguments under a file-size limit changed the archive"
  no_hidden_files . "$arguments under a file-size limit"
done
printf 'the old output\n' >old.out
expect_status 5 "gunzip under a file-size limit" limited "$kestova" gunzip random.bin.gz -o old.out
cmp -s old.out old.copy || fail "gunzip under a file-size limit changed the output"
no_hidden_files . "gunzip under a file-size limit"

echo "== two appenders at once"
head -c 100M /dev/urandom >big/random.bin
cp out.copy out.zip
"$kestova" zip -a --progress out.zip big/random.bin 2>first.err &
first=$!
# Stopped once its bar shows the large file started, it holds the lock.
for _ in $(seq 1 100); do
  grep -q "MiB / 100" first.err 2>/dev/null && break
  sleep 0.05
done
kill -STOP "$first"
"$kestova" zip -a out.zip plain.txt two 2>second.err &
second=$!
for _ in $(seq 1 100); do
  grep -q "waiting" second.err 2>/dev/null && break
  sleep 0.05
done
grep -q "waiting" second.err || fail "the second appender did not wait for the first: $(cat second.err)"
# A third one, waiting too, gives up at Ctrl-C. With job control on, the
# background job keeps SIGINT.
set -m
"$kestova" zip -a out.zip one/a.txt 2>third.err &
third=$!
set +m
for _ in $(seq 1 100); do
  grep -q "waiting" third.err 2>/dev/null && break
  sleep 0.05
done
kill -INT "$third"
wait "$third"
status=$?
[ "$status" -eq 130 ] || fail "a waiting appender after Ctrl-C: exit status $status, expected 130 ($(cat third.err))"
kill -CONT "$first"
wait "$first" || fail "the first appender failed: $(tail -c 300 first.err)"
wait "$second" || fail "the second appender failed: $(cat second.err)"
[ "$(names_of out.zip | sort | tr '\n' ' ')" = "b.txt one/a.txt plain.txt random.bin two/b.txt " ] ||
  fail "after two appenders the archive holds: $(names_of out.zip | tr '\n' ' ')"
unzip -tq out.zip >/dev/null || fail "unzip -t refuses the archive of two appenders"

echo "== Ctrl-C during gunzip, through a terminal"
if ! command -v tmux >/dev/null; then
  fail "tmux is not installed (scripts/setup.sh installs it)"
else
  # A gigabyte of zeros: a plain member takes the mapped decoder, the same
  # member with bytes after it (its trailer then claims nothing) the zlib
  # stream. Either runs for a second or more.
  python3 - zeros.gz <<'PY'
import sys, zlib
compressor = zlib.compressobj(1, zlib.DEFLATED, 31)
chunk = bytes(1 << 20)
with open(sys.argv[1], "wb") as out:
    for _ in range(1024):
        out.write(compressor.compress(chunk))
    out.write(compressor.flush())
PY
  { cat zeros.gz; printf 'after the member'; } >zeros-padded.gz
  mkdir -p cancelled
  for input in zeros.gz zeros-padded.gz; do
    printf 'the old output\n' >cancelled/out
    rm -f status
    tmux -L "$tmux_server" -f /dev/null new-session -d -c "$work" -x 160 -y 20 \
      "bash -c '\"$kestova\" gunzip $input -o cancelled/out; echo \$? >status.tmp; mv status.tmp status; sleep 30'"
    # The new file beside the output says the decoding has started.
    for _ in $(seq 1 500); do
      [ -n "$(find cancelled -name '.kestova-*' 2>/dev/null)" ] && break
      sleep 0.01
    done
    tmux -L "$tmux_server" send-keys C-c
    for _ in $(seq 1 300); do
      [ -s status ] && break
      sleep 0.1
    done
    screen=$(tmux -L "$tmux_server" capture-pane -p 2>/dev/null)
    tmux -L "$tmux_server" kill-server 2>/dev/null
    [ "$(cat status 2>/dev/null)" = 130 ] ||
      fail "gunzip of $input after Ctrl-C: exit status $(cat status 2>/dev/null), expected 130 ($screen)"
    grep -q "kestova: cancelled" <<<"$screen" || fail "gunzip of $input after Ctrl-C shows: $screen"
    grep -q "B/s .*cancelled/out" <<<"$screen" || fail "gunzip of $input drew no progress bar: $screen"
    cmp -s cancelled/out old.copy || fail "gunzip of $input after Ctrl-C changed the output"
    [ "$(ls -A cancelled)" = out ] || fail "gunzip of $input after Ctrl-C left: $(ls -A cancelled)"
  done
fi

if [ "$failures" -ne 0 ]; then
  echo "kestova tool files test: $failures failures"
  exit 1
fi
echo "kestova tool files test passed"
