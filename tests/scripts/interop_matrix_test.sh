#!/usr/bin/env bash
# Interoperability matrix: archives written by this library are checked by
# every independent reader installed here, and archives written by each of
# those tools are extracted by this library and compared byte for byte with
# their source tree. Prints the writer x reader matrix; fails on any FAIL.
#
#   interop_matrix_test.sh <source dir> <build dir> [cmake]
set -uo pipefail
build_dir=$2
cli="$build_dir/examples/kestova_cli"

work=$(mktemp -d "${TMPDIR:-/tmp}/kestova-matrix-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The sample tree: text, binary, empty and nested files, and names beyond
# ASCII.
tree="$work/src/tree"
mkdir -p "$tree/sub/deeper"
python3 - "$tree" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(7)
open(os.path.join(root, "readme.txt"), "w").write("matrix text line\n" * 500)
open(os.path.join(root, "sub/random.bin"), "wb").write(bytes(rng.getrandbits(8) for _ in range(70000)))
open(os.path.join(root, "sub/deeper/empty"), "wb").close()
open(os.path.join(root, "sub/deeper/zeros.bin"), "wb").write(bytes(100000))
# Names beyond ASCII: every writer and reader must agree on their characters.
os.makedirs(os.path.join(root, "Gr\u00fc\u00dfe"))
open(os.path.join(root, "Gr\u00fc\u00dfe/na\u00efve caf\u00e9.txt"), "w").write("accents\n")
open(os.path.join(root, "\u8aac\u660e.txt"), "w").write("cjk\n")
PY
# A folder of more entries than the end record's 16-bit count can hold.
many="$work/src/many"
mkdir -p "$many"
python3 - "$many" <<'PY'
import os, sys
for i in range(66000):
    with open(os.path.join(sys.argv[1], "m%05d" % i), "wb") as f:
        f.write(b"m")
PY

have() { command -v "$1" >/dev/null 2>&1; }

# --- writers: each makes one or more archives in $work/by-<writer>/ ---------
write_kestova() {
  "$cli" samples "$1" >/dev/null && rm -rf "$1/.tree" && "$cli" zip "$tree" "$1/tree.zip" >/dev/null &&
    "$cli" zip "$many" "$1/many.zip" >/dev/null
}
write_infozip() {
  (cd "$work/src" && zip -q -r "$1/tree.zip" tree && zip -q -r -0 "$1/stored.zip" tree &&
    zip -q -r -fz "$1/zip64.zip" tree)
}
write_python() {
  python3 - "$work/src" "$1" <<'PY'
import os, sys, zipfile
src, out = sys.argv[1], sys.argv[2]
for name, method in (("deflated.zip", zipfile.ZIP_DEFLATED), ("stored.zip", zipfile.ZIP_STORED)):
    with zipfile.ZipFile(os.path.join(out, name), "w", method) as z:
        for folder, _, files in sorted(os.walk(os.path.join(src, "tree"))):
            for f in sorted(files):
                full = os.path.join(folder, f)
                z.write(full, os.path.relpath(full, src))
# Sizes and offsets in ZIP64 fields, and more entries than 16 bits count.
with zipfile.ZipFile(os.path.join(out, "zip64.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    for folder, _, files in sorted(os.walk(os.path.join(src, "tree"))):
        for f in sorted(files):
            full = os.path.join(folder, f)
            with open(full, "rb") as data, z.open(os.path.relpath(full, src), "w", force_zip64=True) as entry:
                entry.write(data.read())
with zipfile.ZipFile(os.path.join(out, "many.zip"), "w") as z:
    for i in range(70000):
        z.writestr("p%05d" % i, b"p")
PY
}
write_bsdtar() {
  (cd "$work/src" && bsdtar --format zip -cf "$1/tree.zip" tree &&
    bsdtar --format zip --options zip:zip64 -cf "$1/zip64.zip" tree)
}
write_7zip() { (cd "$work/src" && 7zz a -tzip -bd "$1/tree.zip" tree >/dev/null); }

# --- readers: each checks one archive; the kestova reader also compares -----
read_unzip() { unzip -t -qq "$1" >/dev/null; }
read_python() {
  python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); sys.exit(0 if z.testzip() is None else 1)' "$1"
}
read_bsdtar() { local d; d=$(mktemp -d "$work/x-XXXXXX") && bsdtar -xf "$1" -C "$d" 2>/dev/null; }
read_7zip() { 7zz t -bd "$1" >/dev/null 2>&1; }
read_kestova() {
  local d; d=$(mktemp -d "$work/x-XXXXXX")
  "$cli" unzip "$1" "$d" >/dev/null 2>&1 || [ "$(basename "$1")" = kestova-empty.zip ] || return 1
  # Archives of the sample tree must give it back byte for byte.
  if [ -d "$d/tree" ]; then
    diff -r "$tree" "$d/tree" >/dev/null || return 1
  fi
  return 0
}

# --- names: each reader's list of the files in an archive, one per line ----
# Our archives must read with the tree's own names in every tool; the
# kestova reader's diff above checks the other way.
names_unzip() { LC_ALL=C.UTF-8 unzip -Z1 "$1"; }
names_python() {
  python3 -c 'import sys, zipfile
for n in zipfile.ZipFile(sys.argv[1]).namelist(): sys.stdout.buffer.write(n.encode("utf-8") + b"\n")' "$1"
}
names_bsdtar() { LC_ALL=C.UTF-8 bsdtar -tf "$1"; }
names_7zip() { LC_ALL=C.UTF-8 7zz l -slt -ba "$1" | sed -n 's/^Path = //p'; }
names_kestova() { :; }
tree_files=$(cd "$work/src" && find tree -type f | LC_ALL=C sort)
names_agree() {
  [ "$1" = kestova ] && return 0
  local listed
  listed=$("names_$1" "$2" | grep '^tree/' | grep -v '/$' | LC_ALL=C sort)
  [ "$listed" = "$tree_files" ]
}

writers=(kestova infozip python bsdtar 7zip)
readers=(unzip python bsdtar 7zip kestova)
declare -A tool=([kestova]=x [infozip]=zip [python]=python3 [bsdtar]=bsdtar [7zip]=7zz [unzip]=unzip)

failures=0
printf '\n%-10s' "writer"
for r in "${readers[@]}"; do printf '%-9s' "$r"; done
printf '\n'
for w in "${writers[@]}"; do
  printf '%-10s' "$w"
  out="$work/by-$w"
  mkdir -p "$out"
  if [ "$w" != kestova ] && ! have "${tool[$w]}"; then
    for r in "${readers[@]}"; do printf '%-9s' "-"; done
    printf '\n'
    continue
  fi
  if ! "write_$w" "$out"; then
    for r in "${readers[@]}"; do printf '%-9s' "FAIL"; done
    printf '   (writing failed)\n'
    failures=$((failures + 1))
    continue
  fi
  for r in "${readers[@]}"; do
    if [ "$r" != kestova ] && ! have "${tool[$r]:-$r}"; then
      printf '%-9s' "-"
      continue
    fi
    cell=pass
    for archive in "$out"/*.zip; do
      # An archive without entries is no archive to some readers; only the
      # strict ZIP readers are asked about it.
      if [ "$(basename "$archive")" = kestova-empty.zip ] && [ "$r" != python ] && [ "$r" != kestova ]; then
        continue
      fi
      if ! "read_$r" "$archive"; then
        cell=FAIL
        echo "  $r failed on $w's $(basename "$archive")" >> "$work/failures"
      elif [ "$w" = kestova ] && [ "$(basename "$archive")" = tree.zip ] && ! names_agree "$r" "$archive"; then
        cell=FAIL
        echo "  $r lists other names in $w's $(basename "$archive")" >> "$work/failures"
      fi
    done
    [ "$cell" = FAIL ] && failures=$((failures + 1))
    printf '%-9s' "$cell"
  done
  printf '\n'
done
printf '\n'
[ -f "$work/failures" ] && cat "$work/failures"
echo "matrix: ${#writers[@]} writers x ${#readers[@]} readers, $failures failing cells"
[ "$failures" -eq 0 ]
