#!/usr/bin/env bash
# Generates the seed corpora of the fuzz targets from small valid inputs:
# archives written by this library and by the writers of the interop tests
# (Info-ZIP's zip, Python's zipfile, bsdtar and 7-Zip, each where it is
# installed), and gzip members written by Python. Nothing large is kept in
# the repository.
#
#   make_seeds.sh <output folder> <kestova_cli>
set -euo pipefail
out=$1
kestova_cli=$2

rm -rf "$out"
mkdir -p "$out/archives" "$out/gzip"
"$kestova_cli" samples "$out/archives"
rm -rf "$out/archives/.tree"

work=$(mktemp -d "${TMPDIR:-/tmp}/kestova-seeds-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/sub/empty-folder"
printf 'info-zip text, info-zip text\n' > "$work/tree/a.txt"
printf '\x00\x01\x02' > "$work/tree/sub/b.bin"
chmod 0750 "$work/tree/sub/b.bin"
if command -v zip >/dev/null; then
  (cd "$work" && zip -q -r "$out/archives/infozip-tree.zip" tree)
  (cd "$work" && zip -q -0 "$out/archives/infozip-stored.zip" tree/a.txt)
  (cd "$work" && zip -q -r -fz "$out/archives/infozip-zip64.zip" tree)
fi
if command -v bsdtar >/dev/null; then
  (cd "$work" && bsdtar --format zip -cf "$out/archives/bsdtar-tree.zip" tree)
  (cd "$work" && bsdtar --format zip --options zip:zip64 -cf "$out/archives/bsdtar-zip64.zip" tree)
fi
if command -v 7zz >/dev/null; then
  (cd "$work" && 7zz a -tzip -bd "$out/archives/7zip-tree.zip" tree >/dev/null)
fi

python3 - "$out" "$work/tree" <<'PY'
import gzip, io, os, sys, zipfile, zlib
out, tree = sys.argv[1], sys.argv[2]

def write(name, data):
    with open(f"{out}/{name}", "wb") as f:
        f.write(data)

buf = io.BytesIO()
with zipfile.ZipFile(buf, "w") as z:
    z.writestr(zipfile.ZipInfo("stored.txt", (2020, 6, 1, 12, 0, 0)), b"stored bytes " * 4, zipfile.ZIP_STORED)
    info = zipfile.ZipInfo("dir/mode755.sh", (2021, 1, 2, 3, 4, 6))
    info.external_attr = 0o100755 << 16
    z.writestr(info, b"#!/bin/sh\necho hi\n", zipfile.ZIP_DEFLATED)
    z.writestr(zipfile.ZipInfo("dir/"), b"")
write("archives/python-mixed.zip", buf.getvalue())

# An entry larger than one extraction window, which the reader inflates
# itself, before a small one; it compresses to a few hundred bytes.
buf = io.BytesIO()
with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("large.bin", b"window after window " * 15000)
    z.writestr("small.txt", b"after the large entry")
write("archives/python-large-entry.zip", buf.getvalue())

# An entry past the whole-entry limit (8 MiB), which extraction to a file
# inflates from a mapping of the archive; 9 MiB of one phrase compress to
# about nine kilobytes.
buf = io.BytesIO()
with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("past-the-limit.bin", b"straight through, " * (9 * 1024 * 1024 // 18))
write("archives/python-past-the-limit.zip", buf.getvalue())

# More small deflated entries than a read-ahead worker takes up at once,
# so that the workers hand entries over in several batches.
buf = io.BytesIO()
with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
    for index in range(40):
        z.writestr(f"many/f{index}.txt", f"small entry {index} ".encode() * (index + 1))
write("archives/python-many-small.zip", buf.getvalue())

# The tree, as the interop tests have Python write it: deflated, and with
# ZIP64 sizes and offsets in every record.
files = sorted(os.path.join(folder, f) for folder, _, names in os.walk(tree) for f in names)
with zipfile.ZipFile(f"{out}/archives/python-tree.zip", "w", zipfile.ZIP_DEFLATED) as z:
    for full in files:
        z.write(full, os.path.relpath(full, os.path.dirname(tree)))
with zipfile.ZipFile(f"{out}/archives/python-zip64.zip", "w", zipfile.ZIP_DEFLATED) as z:
    for full in files:
        with open(full, "rb") as data, z.open(os.path.relpath(full, os.path.dirname(tree)), "w", force_zip64=True) as entry:
            entry.write(data.read())

# A data descriptor: written to a stream that cannot seek.
class Unseekable(io.RawIOBase):
    def __init__(self): self.data = bytearray()
    def writable(self): return True
    def write(self, b): self.data += b; return len(b)
stream = Unseekable()
with zipfile.ZipFile(stream, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("descriptor.txt", b"data descriptor follows " * 8)
write("archives/python-descriptor.zip", bytes(stream.data))

# Preceded by other bytes, like a self-extracting archive.
write("archives/python-prefixed.zip", b"#!/bin/sh\nexit 0\n" + buf.getvalue())

text = b"gzip member text, gzip member text, " * 20
member = gzip.compress(text, mtime=0)
write("gzip/one-member.gz", member)
write("gzip/two-members.gz", member + gzip.compress(b"second", mtime=0))
write("gzip/truncated.gz", member[: len(member) // 2])
write("gzip/zeros.gz", gzip.compress(bytes(100000), mtime=0))
write("gzip/nine-megabytes.gz", gzip.compress(b"straight through, " * (9 * 1024 * 1024 // 18), mtime=0))
write("gzip/bad-trailer.gz", member[:-4] + b"\0\0\0\0")
write("gzip/zlib-wrapped.bin", zlib.compress(text))
PY
# Archives with one defect or one rare feature each, field by field.
python3 "$(dirname "$0")/make_defect_seeds.py" "$out/archives"
echo "seeds in $out: $(find "$out" -type f | wc -l) files"
