#!/usr/bin/env python3
"""Writes a ZIP archive with Python's zipfile from a JSON description, so
that the reader is tested on archives that our own writer did not make.

Usage: make_zip.py LAYOUT.json OUT.zip

LAYOUT is an object:
  entries     list of entries, in archive order, each with
                name    hex of the stored name bytes (need not be UTF-8)
                data    hex of the contents ("" for folders)
                method  "stored" or "deflated"
                mode    Unix mode with its type bits, or null for none (an
                        MS-DOS entry with only the archive bit set)
                date    [year, month, day, hour, minute, second]
  descriptor  true: write to a stream that cannot seek, so that every
              entry's CRC and sizes follow its data in a data descriptor
  prefix      hex of bytes that come before the archive
  shifted     true: the archive is made alone and appended to the prefix,
              so its offsets count from its own start, not the file's
"""
import io
import json
import sys
import zipfile


class RawNameInfo(zipfile.ZipInfo):
    """An entry whose name is stored as exactly the bytes given, with no
    UTF-8 flag, the way many tools store names in a local code page."""

    raw_name = b""

    def _encodeFilenameFlags(self):
        return self.raw_name, self.flag_bits


class WriteOnly:
    """A stream without tell or seek: zipfile then writes data descriptors."""

    def __init__(self, stream):
        self._stream = stream

    def write(self, data):
        return self._stream.write(data)

    def flush(self):
        self._stream.flush()


def write_entries(stream, layout):
    methods = {"stored": zipfile.ZIP_STORED, "deflated": zipfile.ZIP_DEFLATED}
    with zipfile.ZipFile(stream, "w") as archive:
        for entry in layout["entries"]:
            raw_name = bytes.fromhex(entry["name"])
            info = RawNameInfo(raw_name.decode("latin-1"), tuple(entry["date"]))
            info.raw_name = raw_name
            info.compress_type = methods[entry["method"]]
            if entry["mode"] is not None:
                info.create_system = 3  # Unix, so the mode means what it says
                info.external_attr = (entry["mode"] & 0xFFFF) << 16
                if raw_name.endswith(b"/"):
                    info.external_attr |= 0x10  # MS-DOS folder bit
            else:
                # zipfile puts a mode of its own on an entry with no attributes.
                info.create_system = 0
                info.external_attr = 0x20
            archive.writestr(info, bytes.fromhex(entry["data"]))


def main():
    with open(sys.argv[1]) as layout_file:
        layout = json.load(layout_file)
    prefix = bytes.fromhex(layout.get("prefix", ""))
    with open(sys.argv[2], "wb") as out:
        out.write(prefix)
        if layout.get("shifted"):
            alone = io.BytesIO()
            write_entries(alone, layout)
            out.write(alone.getvalue())
        elif layout.get("descriptor"):
            write_entries(WriteOnly(out), layout)
        else:
            write_entries(out, layout)


if __name__ == "__main__":
    main()
