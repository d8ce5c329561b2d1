#!/usr/bin/env python3
"""Writes fuzz seed archives that each carry one defect or one rare
feature, built field by field so that it is plain:

  zip64.zip            two entries whose sizes and offsets are only right in
                       ZIP64 fields: local headers with 0xFFFFFFFF sizes and
                       a ZIP64 extra, central records with 0xFFFFFFFF sizes
                       and offset and a ZIP64 extra, a ZIP64 end record and
                       its locator
  name_mismatch.zip    a good entry, then one whose local header names it
                       differently (same length) from its central record
  overlap.zip          two entries; the first one's compressed size runs over
                       the second one's local header and data
  count_unknown.zip    three entries counted as 0xFFFF with no ZIP64 record
  count_disagrees.zip  three entries counted as two
  too_many_codes.zip   one entry whose deflate stream has a block declaring
                       288 literal/length codes (zlib refuses it, libdeflate
                       decodes "hello hi", which the CRC-32 confirms)
  duplicate_name.zip   x.txt stored, another file, then x.txt again deflated
                       with other bytes, as an append of an updated file
                       leaves it: lookups read the last one
  duplicate_name_overrun.zip
                       the same, with the last x.txt record claiming a
                       comment that runs past the directory: the first x.txt
                       is the last entry of the name that the directory holds
  absolute_names.zip   absolute names, extracted below the destination, and
                       one whose ".." climbs out once its "/" is dropped
  zip64_behind_stub.zip
                       zip64.zip after a self-extractor's stub: its offsets,
                       the locator's included, are short by the stub
  signatures_in_comment.zip
                       zip64.zip with an archive comment holding the ZIP64
                       locator, ZIP64 end record and end record signatures
  directory_junk.zip   three entries whose directory holds junk after its
                       records, counted in its size
  truncated_1mib.zip   a 1 MiB deflated entry whose compressed data ends
                       early (its compressed size counts what is left), so
                       a reading fails after delivering most of it
  signature_names.zip  deflated entries named with ZIP64 end record and
                       locator signature bytes, whose headers agree with one
                       another but whose sizes lie about their data: one
                       too large, one too small, one stored size of zero

A wrapped count needs more than 65,535 records, megabytes that would slow
every run of the targets; the tests build that case instead.

Usage: make_defect_seeds.py OUTPUT_FOLDER
"""
import os
import struct
import sys
import zlib

MARK32 = 0xFFFFFFFF
DOS_TIME = (12 << 11) | (30 << 5) | (10 // 2)  # 12:30:10
DOS_DATE = ((2021 - 1980) << 9) | (6 << 5) | 15  # 2021-06-15
UNIX_FILE = 0o100644 << 16  # external attributes: a Unix mode
MADE_BY_UNIX = (3 << 8) | 45  # Unix, version 4.5 (ZIP64)


def zip64_extra(*values):
    """A ZIP64 extra block (id 0x0001) holding 8-byte values, in order."""
    body = b"".join(struct.pack("<Q", v) for v in values)
    return struct.pack("<HH", 0x0001, len(body)) + body


def local_header(name, method, crc, csize, usize, extra=b"", flags=0, version=20):
    return struct.pack(
        "<IHHHHHIIIHH",
        0x04034B50,  # local file header signature
        version,  # version needed to extract
        flags,  # general purpose bit flag
        method,  # compression method
        DOS_TIME,  # last mod file time
        DOS_DATE,  # last mod file date
        crc,  # crc-32
        csize,  # compressed size
        usize,  # uncompressed size
        len(name),  # file name length
        len(extra),  # extra field length
    ) + name + extra


def central_record(name, method, crc, csize, usize, offset, extra=b"", flags=0, version=20):
    return struct.pack(
        "<IHHHHHHIIIHHHHHII",
        0x02014B50,  # central file header signature
        MADE_BY_UNIX,  # version made by
        version,  # version needed to extract
        flags,  # general purpose bit flag
        method,  # compression method
        DOS_TIME,  # last mod file time
        DOS_DATE,  # last mod file date
        crc,  # crc-32
        csize,  # compressed size
        usize,  # uncompressed size
        len(name),  # file name length
        len(extra),  # extra field length
        0,  # file comment length
        0,  # disk number start
        0,  # internal file attributes
        UNIX_FILE,  # external file attributes
        offset,  # relative offset of local header
    ) + name + extra


def end_record(count, size, offset):
    return struct.pack(
        "<IHHHHIIH",
        0x06054B50,  # end of central dir signature
        0,  # number of this disk
        0,  # disk where the central directory starts
        count,  # entries on this disk (16 bits)
        count,  # entries in all (16 bits)
        size,  # size of the central directory
        offset,  # offset of the central directory
        0,  # comment length
    )


def zip64_end_record(count, size, offset):
    return struct.pack(
        "<IQHHIIQQQQ",
        0x06064B50,  # ZIP64 end of central dir signature
        44,  # size of the rest of this record
        MADE_BY_UNIX,  # version made by
        45,  # version needed to extract
        0,  # number of this disk
        0,  # disk where the central directory starts
        count,  # entries on this disk
        count,  # entries in all
        size,  # size of the central directory
        offset,  # offset of the central directory
    )


def zip64_locator(record_offset):
    return struct.pack(
        "<IIQI",
        0x07064B50,  # ZIP64 end of central dir locator signature
        0,  # disk with the ZIP64 end record
        record_offset,  # offset of the ZIP64 end record
        1,  # total number of disks
    )


def raw_deflate(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


def plain_archive(entries, local_names=None):
    """Entries (name, data, deflate?) with consistent classic headers; a
    local name from local_names replaces the central one in the local header."""
    local_names = local_names or {}
    out, central = b"", b""
    for name, data, deflate in entries:
        stored = raw_deflate(data) if deflate else data
        method, crc = (8 if deflate else 0), zlib.crc32(data)
        offset = len(out)
        out += local_header(local_names.get(name, name), method, crc, len(stored), len(data)) + stored
        central += central_record(name, method, crc, len(stored), len(data), offset)
    return out + central + end_record(len(entries), len(central), len(out))


# A stored block "hello ", then a dynamic block declaring 288 literal/length
# codes that encodes "hi" and ends the stream.
TOO_MANY_CODES = bytes([0x00, 0x06, 0x00, 0xF9, 0xFF, 0x68, 0x65, 0x6C, 0x6C, 0x6F, 0x20, 0xFD, 0xC0,
                        0x01, 0x48, 0x10, 0x00, 0x00, 0x00, 0xA0]) + b"\xAA" * 56 + b"\xFF" * 15 + \
    bytes([0x7F, 0x2D, 0x2C, 0x1F, 0x00])


def too_many_codes_archive():
    data = b"hello hi"
    crc = zlib.crc32(data)
    local = local_header(b"hello.txt", 8, crc, len(TOO_MANY_CODES), len(data)) + TOO_MANY_CODES
    central = central_record(b"hello.txt", 8, crc, len(TOO_MANY_CODES), len(data), 0)
    return local + central + end_record(1, len(central), len(local))


def zip64_archive():
    entries = [
        (b"zip64/stored.txt", b"sizes in the ZIP64 extra\n" * 3, False),
        (b"zip64/deflated.txt", b"deflated, sizes in the ZIP64 extra " * 40, True),
    ]
    out, central = b"", b""
    for name, data, deflate in entries:
        stored = raw_deflate(data) if deflate else data
        method, crc = (8 if deflate else 0), zlib.crc32(data)
        offset = len(out)
        # Local: both sizes marked, the extra holds uncompressed then compressed.
        out += local_header(name, method, crc, MARK32, MARK32, zip64_extra(len(data), len(stored)), version=45)
        out += stored
        # Central: sizes and offset marked, the extra holds them in that order.
        central += central_record(
            name, method, crc, MARK32, MARK32, MARK32, zip64_extra(len(data), len(stored), offset), version=45
        )
    record_at = len(out) + len(central)
    return (
        out
        + central
        + zip64_end_record(len(entries), len(central), len(out))
        + zip64_locator(record_at)
        + end_record(0xFFFF, MARK32, MARK32)  # every field left to the ZIP64 end record
    )


def name_mismatch_archive():
    # Same length, different bytes: the local header says evil.txt.
    return plain_archive(
        [(b"first.txt", b"a good entry first\n", False), (b"good.txt", b"which name is it?\n", False)],
        local_names={b"good.txt": b"evil.txt"},
    )


def overlap_archive():
    second_data = b"the second entry's own data\n"
    second = local_header(b"b.txt", 0, zlib.crc32(second_data), len(second_data), len(second_data))
    second += second_data
    first_data = b"the first entry's data\n"
    # The first entry's stored bytes are its data, then the whole second
    # entry; its sizes and CRC cover all of them, so only the overlap is wrong.
    first_region = first_data + second
    first = local_header(b"a.txt", 0, zlib.crc32(first_region), len(first_region), len(first_region))
    out = first + first_data + second
    second_offset = len(first) + len(first_data)
    central = central_record(b"a.txt", 0, zlib.crc32(first_region), len(first_region), len(first_region), 0)
    central += central_record(
        b"b.txt", 0, zlib.crc32(second_data), len(second_data), len(second_data), second_offset
    )
    return out + central + end_record(2, len(central), len(out))


def duplicate_name_archive():
    return plain_archive(
        [
            (b"x.txt", b"the old x, added first\n", False),
            (b"other.txt", b"another file\n", True),
            (b"x.txt", b"the new x, added last " * 8, True),
        ]
    )


def duplicate_name_overrun_archive():
    archive = bytearray(duplicate_name_archive())
    last_record = archive.rfind(b"PK\x01\x02")
    archive[last_record + 32 : last_record + 34] = struct.pack("<H", 30)  # file comment length
    return bytes(archive)


def counted_archive(count):
    """Three stored entries whose end record counts count of them."""
    archive = plain_archive([(b"one.txt", b"1", False), (b"two.txt", b"22", False), (b"three.txt", b"333", False)])
    return archive[:-14] + struct.pack("<HH", count, count) + archive[-10:]  # the two 16-bit counts


STUB = b"#!/bin/sh\necho this archive extracts itself\nexit 0\n"


def with_comment(archive, comment):
    """The archive (which has no comment) with comment after its end record."""
    return archive[:-2] + struct.pack("<H", len(comment)) + comment


def directory_junk_archive():
    archive = plain_archive([(b"one.txt", b"1", False), (b"two.txt", b"22", False), (b"three.txt", b"333", False)])
    junk = b"junk bytes"
    end = len(archive) - 22
    size = struct.unpack("<I", archive[end + 12:end + 16])[0]
    record = archive[end:end + 12] + struct.pack("<I", size + len(junk)) + archive[end + 16:]
    return archive[:end] + junk + record


def lying_archive(entries):
    """Deflated entries (name, data, uncompressed size, compressed size to
    store or None for the real one) with local headers that agree with
    their central records on sizes that need not be the data's."""
    out, central = b"", b""
    for name, data, usize, csize in entries:
        packed = raw_deflate(data)
        csize = len(packed) if csize is None else csize
        crc, offset = zlib.crc32(data), len(out)
        out += local_header(name, 8, crc, csize, usize) + packed
        central += central_record(name, 8, crc, csize, usize, offset)
    return out + central + end_record(len(entries), len(central), len(out))


def truncated_1mib_archive():
    # 4 KiB of noise repeated: megabytes that deflate to a few kilobytes.
    noise = bytes((i * 2654435761 >> 13) & 0xFF for i in range(4096))
    data = noise * 256
    packed = raw_deflate(data)
    cut = packed[: len(packed) * 3 // 4]
    crc = zlib.crc32(data)
    local = local_header(b"large.bin", 8, crc, len(cut), len(data)) + cut
    central = central_record(b"large.bin", 8, crc, len(cut), len(data), 0)
    return local + central + end_record(1, len(central), len(local))


def signature_names_archive():
    text = b"named after a signature " * 20
    return lying_archive(
        [
            (b"PK\x06\x06" + b"\x2c" + b"\0" * 7, text, len(text) + 512, None),
            (b"PK\x06\x07\0\0\0\0", text, len(text) - 100, None),
            (b"a/PK\x06\x06", text, 0, None),
            (b"PK\x06\x07 and PK\x06\x06", text, len(text), 7),
        ]
    )


def main():
    folder = sys.argv[1]
    seeds = {
        "zip64.zip": zip64_archive(),
        "name_mismatch.zip": name_mismatch_archive(),
        "overlap.zip": overlap_archive(),
        "count_unknown.zip": counted_archive(0xFFFF),
        "count_disagrees.zip": counted_archive(2),
        "too_many_codes.zip": too_many_codes_archive(),
        "duplicate_name.zip": duplicate_name_archive(),
        "duplicate_name_overrun.zip": duplicate_name_overrun_archive(),
        "absolute_names.zip": plain_archive(
            [(b"/abs.txt", b"lands below\n", False), (b"//a/b.txt", b"so does this\n", True),
             (b"/../climb.txt", b"refused\n", False)]
        ),
        "zip64_behind_stub.zip": STUB + zip64_archive(),
        "signatures_in_comment.zip": with_comment(zip64_archive(), b"PK\x06\x07 PK\x06\x06 PK\x05\x06 in a comment"),
        "directory_junk.zip": directory_junk_archive(),
        "truncated_1mib.zip": truncated_1mib_archive(),
        "signature_names.zip": signature_names_archive(),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
