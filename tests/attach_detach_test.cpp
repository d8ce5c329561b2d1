// The life of an attached handle: which of the caller's callbacks run, who
// closes the stream, and unzDetach handing the stream back open. A counting
// table over an in-memory stream tells which callbacks ran.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <minizip/unzip.h>
#include <zip/unzattach.h>

#include "support/memory_streams.h"
#include "support/minizip_control.h"
#include "support/zlib_control.h"

namespace {

using namespace kestova_test;

const Bytes& bigEntry()
{
    static const Bytes data = pseudoRandomBytes(200000, 17);
    return data;
}

const Bytes& sampleArchive()
{
    static const Bytes archive =
        makeArchive({{"small.txt", textBytes("small entry\n")}, {"big.bin", bigEntry()}});
    return archive;
}

unzFile attach(CountingStream& stream)
{
    const zlib_filefunc_def table = stream.table();
    return unzAttach(stream.stream(), &table);
}

bool sameCounts(const CallCounts& a, const CallCounts& b)
{
    return a.open == b.open && a.read == b.read && a.write == b.write && a.tell == b.tell &&
           a.seek == b.seek && a.close == b.close && a.error == b.error;
}

TEST(Attach, NullStreamCallsNoCallback)
{
    CountingStream stream(sampleArchive());
    const zlib_filefunc_def table = stream.table();
    EXPECT_EQ(unzAttach(nullptr, &table), nullptr);
    EXPECT_EQ(stream.counts().total(), 0);
}

// The stream is never opened, written or closed, and its size is asked once.
TEST(Attach, UsesOnlyReadSeekTellAndError)
{
    CountingStream stream(sampleArchive());
    unzFile handle = attach(stream);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(stream.counts().open, 0);
    EXPECT_EQ(stream.counts().write, 0);
    EXPECT_EQ(stream.counts().close, 0);
    EXPECT_EQ(stream.counts().tell, 1);
    EXPECT_FALSE(stream.sawForeignArguments());
    unzClose(handle);
}

TEST(Attach, FailureLeavesTheStreamOpenAndReadable)
{
    Bytes archive = sampleArchive();
    archive.at(archive.size() - 22 + 4) = 1;  // number of this disk
    CountingStream stream(archive);
    ASSERT_EQ(attach(stream), nullptr);
    EXPECT_EQ(stream.counts().close, 0);
    EXPECT_FALSE(stream.closed());

    zlib_filefunc_def table = stream.table();
    ASSERT_EQ(table.zseek_file(table.opaque, stream.stream(), 0, ZLIB_FILEFUNC_SEEK_SET), 0);
    unsigned char head[4];
    ASSERT_EQ(table.zread_file(table.opaque, stream.stream(), head, sizeof head), sizeof head);
    EXPECT_EQ(Bytes(head, head + 4), Bytes(archive.begin(), archive.begin() + 4));
}

TEST(Attach, UnzCloseClosesTheStreamOnceThroughTheTable)
{
    CountingStream stream(sampleArchive());
    unzFile handle = attach(stream);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(readEntry(handle, "small.txt"), textBytes("small entry\n"));
    EXPECT_EQ(stream.counts().close, 0);
    EXPECT_EQ(unzClose(handle), UNZ_OK);
    EXPECT_EQ(stream.counts().close, 1);
    EXPECT_TRUE(stream.closed());
    // close() flags any opaque or stream that is not the table's own.
    EXPECT_FALSE(stream.sawForeignArguments());
}

// The caller's table is copied: it may go away right after the call.
TEST(Attach, TableNeedNotOutliveTheCall)
{
    CountingStream stream(sampleArchive());
    unzFile handle;
    {
        zlib_filefunc_def table = stream.table();
        handle = unzAttach(stream.stream(), &table);
        std::memset(&table, 0, sizeof table);
    }
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(readEntry(handle, "big.bin"), bigEntry());
    unzClose(handle);
    EXPECT_EQ(stream.counts().close, 1);
}

TEST(Detach, NullVariableGivesNull)
{
    unzFile handle = nullptr;
    EXPECT_EQ(unzDetach(&handle), nullptr);
    EXPECT_EQ(handle, nullptr);
}

TEST(Detach, ReturnsTheStreamOpenWithoutCallingTheTable)
{
    CountingStream stream(sampleArchive());
    unzFile handle = attach(stream);
    ASSERT_NE(handle, nullptr);
    const CallCounts before = stream.counts();
    EXPECT_EQ(unzDetach(&handle), stream.stream());
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(sameCounts(stream.counts(), before)) << "a callback ran during unzDetach";
    EXPECT_FALSE(stream.closed());
}

TEST(Detach, HalfReadEntryIsDroppedAndTheStreamAttachesAgain)
{
    CountingStream stream(sampleArchive());
    unzFile handle = attach(stream);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(unzLocateFile(handle, "big.bin", 1), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(handle), UNZ_OK);
    std::vector<unsigned char> half(bigEntry().size() / 2);
    ASSERT_EQ(unzReadCurrentFile(handle, half.data(), static_cast<unsigned>(half.size())),
              static_cast<int>(half.size()));

    const CallCounts before = stream.counts();
    EXPECT_EQ(unzDetach(&handle), stream.stream());
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(sameCounts(stream.counts(), before));
    EXPECT_EQ(stream.counts().close, 0);

    unzFile again = attach(stream);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(readEntry(again, "big.bin"), bigEntry());
    EXPECT_EQ(unzDetach(&again), stream.stream());
    EXPECT_EQ(stream.counts().close, 0);
}

// An entry read to its end with a wrong CRC: unzCloseCurrentFile would
// report it; unzDetach drops the entry and says nothing.
TEST(Detach, EntryWithAWrongCrcIsDroppedSilently)
{
    Bytes archive = sampleArchive();
    const std::size_t endRecord = archive.size() - 22;
    const std::size_t central =
        archive[endRecord + 16] | (archive[endRecord + 17] << 8) | (archive[endRecord + 18] << 16);
    const std::size_t local = archive[central + 42] | (archive[central + 43] << 8);
    archive[central + 16] ^= 0xFF;  // the first entry's CRC-32 in its central header
    archive[local + 14] ^= 0xFF;    // and in its local header

    CountingStream control(archive);
    unzFile checked = attach(control);
    ASSERT_NE(checked, nullptr);
    ASSERT_EQ(unzGoToFirstFile(checked), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(checked), UNZ_OK);
    unsigned char buffer[64];
    while (unzReadCurrentFile(checked, buffer, sizeof buffer) > 0) {
    }
    EXPECT_EQ(unzCloseCurrentFile(checked), UNZ_CRCERROR);
    unzClose(checked);

    CountingStream stream(archive);
    unzFile handle = attach(stream);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(unzGoToFirstFile(handle), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(handle), UNZ_OK);
    while (unzReadCurrentFile(handle, buffer, sizeof buffer) > 0) {
    }
    EXPECT_EQ(unzDetach(&handle), stream.stream());
    EXPECT_EQ(handle, nullptr);
    EXPECT_FALSE(stream.closed());
}

// unzDetach cannot know the stream of a handle minizip opened itself: it
// refuses, and the handle goes on working from the entry it was on.
TEST(Detach, RefusesAHandleFromUnzOpen2)
{
    CountingStream stream(sampleArchive());
    zlib_filefunc_def table = stream.table();
    unzFile handle = unzOpen2("archive.zip", &table);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(unzLocateFile(handle, "big.bin", 1), UNZ_OK);

    unzFile variable = handle;
    EXPECT_EQ(unzDetach(&variable), nullptr);
    EXPECT_EQ(variable, handle);
    EXPECT_EQ(stream.counts().close, 0);

    char name[32];
    unz_file_info info;
    ASSERT_EQ(unzGetCurrentFileInfo(handle, &info, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
    EXPECT_STREQ(name, "big.bin");
    EXPECT_EQ(unzGoToNextFile(handle), UNZ_END_OF_LIST_OF_FILE);
    EXPECT_EQ(readEntry(handle, "small.txt"), textBytes("small entry\n"));
    EXPECT_EQ(unzClose(handle), UNZ_OK);
    EXPECT_EQ(stream.counts().close, 1);
}

TEST(Detach, RefusesAHandleFromUnzOpen)
{
    TempDir dir;
    writeFile(dir / "a.zip", sampleArchive());
    unzFile handle = unzOpen((dir / "a.zip").c_str());
    ASSERT_NE(handle, nullptr);
    unzFile variable = handle;
    EXPECT_EQ(unzDetach(&variable), nullptr);
    EXPECT_EQ(variable, handle);
    EXPECT_EQ(readEntry(handle, "big.bin"), bigEntry());
    EXPECT_EQ(unzClose(handle), UNZ_OK);
}

// Each operation positions the stream itself, so two handles on one stream
// can be used in turn.
TEST(Attach, TwoHandlesOnOneStreamTakeTurns)
{
    CountingStream stream(sampleArchive());
    unzFile first = attach(stream);
    unzFile second = attach(stream);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(unzLocateFile(first, "big.bin", 1), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(first), UNZ_OK);
    std::vector<unsigned char> data(bigEntry().size());
    const int half = static_cast<int>(data.size() / 2);
    ASSERT_EQ(unzReadCurrentFile(first, data.data(), static_cast<unsigned>(half)), half);
    EXPECT_EQ(readEntry(second, "small.txt"), textBytes("small entry\n"));
    ASSERT_EQ(unzReadCurrentFile(first, data.data() + half, static_cast<unsigned>(data.size() - half)),
              static_cast<int>(data.size()) - half);
    EXPECT_EQ(unzCloseCurrentFile(first), UNZ_OK);
    EXPECT_EQ(data, bigEntry());

    EXPECT_EQ(unzDetach(&second), stream.stream());
    EXPECT_EQ(stream.counts().close, 0);
    EXPECT_EQ(unzClose(first), UNZ_OK);
    EXPECT_EQ(stream.counts().close, 1);
}

// With the stdio table the stream is the caller's FILE*, still usable and
// closed by the caller after unzDetach.
TEST(Attach, CallersFileWithTheStdioTable)
{
    TempDir dir;
    Bytes bytes = pseudoRandomBytes(100, 1);
    putBytes(bytes, sampleArchive());
    writeFile(dir / "a.bin", bytes);
    std::FILE* file = std::fopen((dir / "a.bin").c_str(), "rb");
    ASSERT_NE(file, nullptr);

    zlib_filefunc_def table;
    fill_fopen_filefunc(&table);
    unzFile handle = unzAttach(file, &table);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(readEntry(handle, "big.bin"), bigEntry());
    EXPECT_EQ(unzDetach(&handle), static_cast<voidpf>(file));
    EXPECT_GE(std::ftell(file), 0);
    EXPECT_EQ(std::fseek(file, 0, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(file), bytes[0]);
    EXPECT_EQ(std::fclose(file), 0);
}

}  // namespace
