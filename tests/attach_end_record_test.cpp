// unzAttach: which streams attach, judged by the end record. The end record
// is the last occurrence of its signature in the stream's last 65535 bytes,
// never at position 0, on disk 0, with equal entry counts and the central
// directory ending at or before it; anything before the archive is skipped.
// Streams are built from an archive the writer made, with fields patched or
// records written field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include <minizip/unzip.h>
#include <zip/unzattach.h>
#include <zip/zip.h>

#include "support/memory_streams.h"
#include "support/minizip_control.h"
#include "support/zlib_control.h"

namespace {

using namespace kestova_test;
using Names = std::vector<std::string>;

constexpr std::size_t kEndRecordSize = 22;

const std::vector<std::pair<std::string, Bytes>>& sampleEntries()
{
    static const std::vector<std::pair<std::string, Bytes>> entries{
        {"a.txt", textBytes("first entry\n")},
        {"dir/b.bin", pseudoRandomBytes(5000, 5)},
    };
    return entries;
}

const Names& sampleNames()
{
    static const Names names{"a.txt", "dir/b.bin"};
    return names;
}

const Bytes& sampleArchive()
{
    static const Bytes archive = makeArchive(sampleEntries());
    return archive;
}

void patch16(Bytes& bytes, std::size_t at, unsigned value)
{
    bytes[at] = static_cast<unsigned char>(value);
    bytes[at + 1] = static_cast<unsigned char>(value >> 8);
}

void patch32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    patch16(bytes, at, value & 0xFFFF);
    patch16(bytes, at + 2, value >> 16);
}

std::uint32_t field32(const Bytes& bytes, std::size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// The sample archive with one end-record field changed; offsets as in the
// record: 4 this disk, 6 central-directory disk, 8 entries on this disk,
// 10 total entries, 12 central-directory size, 16 its offset.
Bytes withEndField16(std::size_t field, unsigned value)
{
    Bytes archive = sampleArchive();
    patch16(archive, archive.size() - kEndRecordSize + field, value);
    return archive;
}

Bytes withEndField32Increased(std::size_t field)
{
    Bytes archive = sampleArchive();
    const std::size_t at = archive.size() - kEndRecordSize + field;
    patch32(archive, at, field32(archive, at) + 1);
    return archive;
}

Bytes withComment(Bytes archive, const Bytes& comment)
{
    patch16(archive, archive.size() - 2, static_cast<unsigned>(comment.size()));
    archive.insert(archive.end(), comment.begin(), comment.end());
    return archive;
}

Bytes withPrefix(const Bytes& archive, std::size_t count)
{
    Bytes stream = pseudoRandomBytes(count, 99);
    stream.insert(stream.end(), archive.begin(), archive.end());
    return stream;
}

// An end record for an archive with no entries and no comment.
Bytes emptyEndRecord()
{
    Bytes out;
    put32(out, 0x06054B50);  // signature
    put16(out, 0);           // number of this disk
    put16(out, 0);           // disk where the central directory starts
    put16(out, 0);           // entries on this disk
    put16(out, 0);           // total entries
    put32(out, 0);           // central-directory size
    put32(out, 0);           // central-directory offset
    put16(out, 0);           // comment length
    return out;
}

// A ZIP64 end record whose entry counts disagree, followed by a ZIP64 end
// locator that points at it from recordPosition.
Bytes fakeZip64Records(std::uint64_t recordPosition)
{
    Bytes out;
    put32(out, 0x06064B50);  // ZIP64 end record signature
    put32(out, 44);          // size of the rest of the record (64 bits)
    put32(out, 0);
    put16(out, 45);  // version made by
    put16(out, 45);  // version needed
    put32(out, 0);   // number of this disk
    put32(out, 0);   // disk where the central directory starts
    put32(out, 5);   // entries on this disk (64 bits) ...
    put32(out, 0);
    put32(out, 7);  // ... differs from total entries (64 bits)
    put32(out, 0);
    put32(out, 0);  // central-directory size (64 bits)
    put32(out, 0);
    put32(out, 0);  // central-directory offset (64 bits)
    put32(out, 0);
    put32(out, 0x07064B50);                                  // ZIP64 end locator signature
    put32(out, 0);                                           // disk holding the ZIP64 end record
    put32(out, static_cast<std::uint32_t>(recordPosition));  // its position (64 bits)
    put32(out, static_cast<std::uint32_t>(recordPosition >> 32));
    put32(out, 1);  // total number of disks
    return out;
}

// An archive with one stored entry whose bytes hold a ZIP64 end locator and
// the record it points to: the archive itself has no ZIP64 records.
Bytes archiveWithZip64LocatorInData()
{
    const Bytes marker = textBytes("<<zip64 records follow>>");
    auto payloadAt = [&](std::uint64_t recordPosition) {
        Bytes payload = marker;
        putBytes(payload, fakeZip64Records(recordPosition));
        return payload;
    };
    auto archiveWith = [](const Bytes& payload) {
        TempDir dir;
        {
            orvel::zip::Zipper zipper(U(dir / "z.zip"), U(""), false);
            zipper.AddBufferToZip(U("payload.bin"), payload, orvel::zip::Zipper::NoCompression);
        }
        return readFile(dir / "z.zip");
    };
    // The payload's place does not depend on its contents: find it once.
    const Bytes first = archiveWith(payloadAt(0));
    const auto found = std::search(first.begin(), first.end(), marker.begin(), marker.end());
    const std::uint64_t recordPosition = static_cast<std::uint64_t>(found - first.begin()) + marker.size();
    return archiveWith(payloadAt(recordPosition));
}

Bytes withFirstCentralSignatureBroken()
{
    Bytes archive = sampleArchive();
    const std::size_t endRecord = archive.size() - kEndRecordSize;
    archive[field32(archive, endRecord + 16)] ^= 0xFF;
    return archive;
}

struct AttachCase {
    std::string name;
    std::function<Bytes()> stream;
    std::optional<Names> entries;  // nullopt: unzAttach must refuse
};

void PrintTo(const AttachCase& c, std::ostream* os)
{
    *os << c.name;
}

class AttachEndRecord : public ::testing::TestWithParam<AttachCase> {};

TEST_P(AttachEndRecord, AttachesExactlyTheStreamsItShould)
{
    CountingStream stream(GetParam().stream());
    const zlib_filefunc_def table = stream.table();
    unzFile handle = unzAttach(stream.stream(), &table);
    EXPECT_FALSE(stream.sawForeignArguments());
    EXPECT_EQ(stream.counts().close, 0);
    if (!GetParam().entries) {
        EXPECT_EQ(handle, nullptr);
        if (handle != nullptr)
            unzClose(handle);
        return;
    }
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(entryNames(handle), *GetParam().entries);
    if (GetParam().entries == sampleNames()) {
        for (const auto& entry : sampleEntries())
            EXPECT_EQ(readEntry(handle, entry.first), entry.second) << entry.first;
    }
    EXPECT_EQ(unzClose(handle), UNZ_OK);
    EXPECT_EQ(stream.counts().close, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AttachEndRecord,
    ::testing::Values(
        AttachCase{"whole_archive", [] { return sampleArchive(); }, sampleNames()},
        AttachCase{"hundred_bytes_before_the_archive", [] { return withPrefix(sampleArchive(), 100); },
                   sampleNames()},
        AttachCase{"lone_empty_end_record_at_0", [] { return emptyEndRecord(); }, std::nullopt},
        AttachCase{"empty_end_record_after_other_data",
                   [] {
                       Bytes stream = pseudoRandomBytes(100, 3);
                       putBytes(stream, emptyEndRecord());
                       return stream;
                   },
                   Names{}},
        AttachCase{"empty_stream", [] { return Bytes(); }, std::nullopt},
        AttachCase{"four_bytes_of_signature",
                   [] {
                       return Bytes{0x50, 0x4B, 0x05, 0x06};
                   },
                   std::nullopt},
        AttachCase{"end_record_cut_short",
                   [] {
                       Bytes stream = withPrefix(sampleArchive(), 10);
                       stream.pop_back();
                       return stream;
                   },
                   std::nullopt},
        AttachCase{"comment_at_the_search_limit",
                   [] { return withComment(sampleArchive(), Bytes(65535 - kEndRecordSize, 'c')); },
                   sampleNames()},
        AttachCase{"comment_past_the_search_limit",
                   [] { return withComment(sampleArchive(), Bytes(65535 - kEndRecordSize + 1, 'c')); },
                   std::nullopt},
        AttachCase{"signature_inside_the_comment",
                   [] {
                       Bytes comment = textBytes("comment with ");
                       putBytes(comment, Bytes{0x50, 0x4B, 0x05, 0x06});
                       putText(comment, " inside, then more text");
                       return withComment(sampleArchive(), comment);
                   },
                   std::nullopt},
        AttachCase{"valid_end_record_inside_the_comment",
                   [] { return withComment(sampleArchive(), emptyEndRecord()); }, Names{}},
        AttachCase{"nonzero_disk_number", [] { return withEndField16(4, 1); }, std::nullopt},
        AttachCase{"nonzero_central_directory_disk", [] { return withEndField16(6, 1); }, std::nullopt},
        AttachCase{"entries_on_disk_differ_from_total", [] { return withEndField16(8, 1); }, std::nullopt},
        AttachCase{"central_directory_offset_past_end_record", [] { return withEndField32Increased(16); },
                   std::nullopt},
        AttachCase{"central_directory_size_past_end_record", [] { return withEndField32Increased(12); },
                   std::nullopt},
        AttachCase{"zip64_locator_inside_entry_data", [] { return archiveWithZip64LocatorInData(); },
                   Names{"payload.bin"}},
        AttachCase{"first_central_record_damaged", [] { return withFirstCentralSignatureBroken(); },
                   Names{}}),
    [](const ::testing::TestParamInfo<AttachCase>& info) { return info.param.name; });

// The ZIP64 case above means something only if minizip, left to itself,
// reads that stream differently: unzOpen2 through the same table refuses it.
TEST(AttachEndRecord, MinizipAloneRefusesTheZip64LocatorStream)
{
    CountingStream stream(archiveWithZip64LocatorInData());
    zlib_filefunc_def table = stream.table();
    unzFile handle = unzOpen2("", &table);
    EXPECT_EQ(handle, nullptr);
    if (handle != nullptr)
        unzClose(handle);
}

TEST(AttachEndRecord, ArchiveAfterOtherDataExtractsEveryEntry)
{
    for (std::size_t before : {1u, 100u, 70000u}) {
        CountingStream stream(withPrefix(sampleArchive(), before));
        const zlib_filefunc_def table = stream.table();
        unzFile handle = unzAttach(stream.stream(), &table);
        ASSERT_NE(handle, nullptr) << before;
        for (const auto& entry : sampleEntries())
            EXPECT_EQ(readEntry(handle, entry.first), entry.second) << before << " " << entry.first;
        unzClose(handle);
    }
}

TEST(AttachEndRecord, GlobalInfoComesFromTheEndRecord)
{
    const Bytes comment = textBytes("archive comment");
    CountingStream stream(withPrefix(withComment(sampleArchive(), comment), 100));
    const zlib_filefunc_def table = stream.table();
    unzFile handle = unzAttach(stream.stream(), &table);
    ASSERT_NE(handle, nullptr);
    unz_global_info info;
    ASSERT_EQ(unzGetGlobalInfo(handle, &info), UNZ_OK);
    EXPECT_EQ(info.number_entry, 2u);
    EXPECT_EQ(info.size_comment, comment.size());
    char text[64] = {};
    EXPECT_EQ(unzGetGlobalComment(handle, text, sizeof text), static_cast<int>(comment.size()));
    EXPECT_EQ(std::string(text), "archive comment");
    unzClose(handle);
}

TEST(AttachEndRecord, ZeroEntriesAfterOtherDataHasNoCurrentEntry)
{
    Bytes bytes = pseudoRandomBytes(100, 3);
    putBytes(bytes, emptyEndRecord());
    CountingStream stream(bytes);
    const zlib_filefunc_def table = stream.table();
    unzFile handle = unzAttach(stream.stream(), &table);
    ASSERT_NE(handle, nullptr);
    unz_global_info info;
    ASSERT_EQ(unzGetGlobalInfo(handle, &info), UNZ_OK);
    EXPECT_EQ(info.number_entry, 0u);
    EXPECT_EQ(unzGoToNextFile(handle), UNZ_END_OF_LIST_OF_FILE);
    EXPECT_NE(unzOpenCurrentFile(handle), UNZ_OK);
    unzClose(handle);
}

TEST(AttachEndRecord, DamagedFirstCentralRecordLeavesNoCurrentEntry)
{
    CountingStream stream(withFirstCentralSignatureBroken());
    const zlib_filefunc_def table = stream.table();
    unzFile handle = unzAttach(stream.stream(), &table);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(unzGoToNextFile(handle), UNZ_END_OF_LIST_OF_FILE);
    unzClose(handle);
}

TEST(AttachEndRecord, FailingSeekRefuses)
{
    CountingStream stream(sampleArchive());
    stream.failSeeks();
    const zlib_filefunc_def table = stream.table();
    EXPECT_EQ(unzAttach(stream.stream(), &table), nullptr);
    EXPECT_FALSE(stream.closed());
}

}  // namespace
