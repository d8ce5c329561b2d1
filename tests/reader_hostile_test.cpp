// Archives that are damaged or made to do harm. Every one must fail, never
// crash, and never write outside the destination folder. Each is built field
// by field so that its one defect is plain.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <zip/zip.h>

#include "support/file_tree.h"
#include "support/process_state.h"
#include "support/test_support.h"
#include "support/zip_builder.h"

namespace {

using namespace kestova_test;
using orvel::zip::UnZipper;

constexpr int kRefused = -1;
constexpr int kCrcError = -105;

const Bytes kText = textBytes("The quick brown fox jumps over the lazy dog. The quick brown fox.\n");

// Archive at <tmp>/in.zip, destination <tmp>/work/dest: whatever lands
// outside work/dest is a write outside the destination.
class HostileTest : public ::testing::Test {
protected:
    std::string writeArchive(const std::vector<BuiltEntry>& entries)
    {
        return writeArchive(buildZip(entries));
    }
    std::string writeArchive(const Bytes& bytes)
    {
        writeFile(archive(), bytes);
        return archive();
    }
    std::string archive() const { return tmp_ / "in.zip"; }
    std::string destination() const { return tmp_ / "work/dest"; }
    std::string out(const std::string& relative) const { return destination() + "/" + relative; }

    // Paths below the temporary folder that are neither the archive nor
    // inside the destination.
    std::vector<std::string> strayPaths() const
    {
        std::vector<std::string> stray;
        for (const std::string& path : listTree(tmp_.path())) {
            if (path != "in.zip" && path != "work/" && path != "work/dest/" &&
                path.rfind("work/dest/", 0) != 0)
                stray.push_back(path);
        }
        return stray;
    }

    TempDir tmp_;
};

// Names that lead outside the destination are refused before anything is
// made: -1 from ExtractCurrentFile, false from the single-entry calls, 0 from
// Extract, and no file or folder anywhere.
TEST_F(HostileTest, NamesLeadingOutsideAreRefused)
{
    const std::string names[] = {
        "../evil.txt",
        "../../evil.txt",
        "a/../../evil.txt",
        "./../evil.txt",
        "a/b/../../../evil/",
        "../dest/evil.txt",  // out and back in is still out
        "..",
        "../",
        "/../evil.txt",  // absolute names climb from the destination
        "//../evil.txt",
        "/a/../../evil.txt",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        removeTree(tmp_ / "work");
        const std::string path = writeArchive({storedEntry(name, kText)});
        {
            UnZipper reader(U(path), U(destination()));
            reader.SetRecording(true);
            EXPECT_EQ(reader.ExtractCurrentFile(), kRefused);
            EXPECT_TRUE(reader.RecordedPaths().empty());
            EXPECT_FALSE(exists(destination())) << "nothing is made for a refused name";
            EXPECT_FALSE(reader.ExtractFile(U(name)));
            std::ostringstream stream;
            EXPECT_FALSE(reader.ExtractFileToOStream(U(name), &stream));
            EXPECT_EQ(stream.str(), "");
        }
        EXPECT_EQ(UnZipper::UnZip(U(path), U(destination())), 0);
        EXPECT_TRUE(listTree(destination()).empty());
        EXPECT_FALSE(UnZipper::ExtractOneFile(U(path), U(name), U(destination())));
        {
            // The current folder as the destination.
            ScopedCurrentFolder inside(destination());
            UnZipper reader(U(path));
            EXPECT_EQ(reader.Extract(), 0);
        }
        EXPECT_TRUE(listTree(destination()).empty());
        EXPECT_EQ(strayPaths(), std::vector<std::string>());
    }
}

// An absolute name lands below the destination with its leading "/"
// characters dropped, as Info-ZIP and Python extract it, by every call that
// writes files; "/" alone names the destination itself.
TEST_F(HostileTest, AbsoluteNamesLandBelowTheDestination)
{
    const struct {
        std::string name;
        std::string lands;  // below the destination; "" for the destination itself
    } cases[] = {
        {"/a/b.txt", "a/b.txt"},
        {"//x.txt", "x.txt"},
        {"///a//b/./c.txt", "a/b/c.txt"},
        {"/a/../d.txt", "d.txt"},
        {tmp_ / "work/dest/e.txt", tmp_.path().substr(1) + "/work/dest/e.txt"},
        {"/f/", "f/"},
        {"/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool folder = c.name.back() == '/';
        const auto landed = [&] {
            if (c.lands.empty())
                return listTree(destination()).empty();
            const std::vector<std::string> made = listTree(destination());
            if (folder)
                return std::find(made.begin(), made.end(), c.lands) != made.end();
            return readFile(out(c.lands)) == kText;
        };
        const std::string path = writeArchive({folder ? folderEntry(c.name) : storedEntry(c.name, kText)});

        removeTree(tmp_ / "work");
        EXPECT_EQ(UnZipper::UnZip(U(path), U(destination())), 1);
        EXPECT_TRUE(landed()) << "UnZip";

        removeTree(tmp_ / "work");
        EXPECT_TRUE(UnZipper::ExtractOneFile(U(path), U(c.name), U(destination())));
        EXPECT_TRUE(exists(destination()));
        EXPECT_TRUE(landed()) << "ExtractOneFile";

        removeTree(tmp_ / "work");
        makeFolders(destination());
        {
            // The current folder as the destination.
            ScopedCurrentFolder inside(destination());
            UnZipper reader(U(path));
            reader.SetRecording(true);
            EXPECT_TRUE(reader.ExtractFile(U(c.name)));
            if (!folder) {
                ASSERT_EQ(reader.RecordedPaths().size(), 1u);
                EXPECT_EQ(reader.RecordedPaths()[0].utf8(), c.lands);
            }
        }
        EXPECT_TRUE(landed()) << "ExtractFile into the current folder";
        EXPECT_EQ(strayPaths(), std::vector<std::string>());
    }
}

TEST_F(HostileTest, DotDotThatStaysInsideIsFine)
{
    const struct {
        std::string name;
        std::string lands;
    } cases[] = {
        {"a/../b.txt", "b.txt"},      {"./c.txt", "c.txt"},
        {"a/./d.txt", "a/d.txt"},     {"x//y.txt", "x/y.txt"},
        {"a/b/../../e.txt", "e.txt"}, {"..a/f.txt", "..a/f.txt"},  // a name that merely starts with dots
        {"g../h.txt", "g../h.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeArchive({storedEntry(c.name, kText)});
        EXPECT_EQ(UnZipper::UnZip(U(path), U(destination())), 1);
        EXPECT_EQ(readFile(out(c.lands)), kText);
        EXPECT_EQ(strayPaths(), std::vector<std::string>());
    }
}

// Data that does not match what the archive stores fails every way of
// reading it. minizip alone notices none of the cases where the data ends
// before the stored size.
TEST_F(HostileTest, DataThatDoesNotMatchFails)
{
    const Bytes longText = pseudoRandomBytes(30000, 9, 8);
    const auto flippedStored = [&] {
        BuiltEntry entry = storedEntry("f", kText);
        entry.data[10] ^= 0x20;
        return entry;
    };
    const auto wrongCrc = [&] {
        BuiltEntry entry = deflatedEntry("f", longText);
        entry.crc ^= 1;
        return entry;
    };
    const auto endsEarly = [&] {
        BuiltEntry entry = deflatedEntry("f", longText);
        entry.uncompressedSize += 100;  // the CRC is right for what is there
        return entry;
    };
    const auto endsLate = [&] {
        BuiltEntry entry = deflatedEntry("f", longText);
        entry.uncompressedSize -= 100;
        return entry;
    };
    const auto storedEndsEarly = [&] {
        BuiltEntry entry = storedEntry("f", kText);
        entry.uncompressedSize += 5;  // more than the stored bytes
        return entry;
    };
    const auto damagedDeflate = [&] {
        BuiltEntry entry = deflatedEntry("f", longText);
        for (std::size_t i = 0; i < 8; ++i)
            entry.data[i] = 0xFF;
        return entry;
    };
    const struct {
        const char* what;
        BuiltEntry entry;
        int result;
    } cases[] = {
        {"stored byte flipped", flippedStored(), kCrcError},
        {"deflated, wrong CRC", wrongCrc(), kCrcError},
        {"deflated, ends before its stored size", endsEarly(), kCrcError},
        {"deflated, goes on past its stored size", endsLate(), kCrcError},
        {"stored, ends before its stored size", storedEndsEarly(), kCrcError},
        {"deflate stream damaged", damagedDeflate(), -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = writeArchive({storedEntry("good.txt", kText), c.entry});
        {
            UnZipper reader(U(path), U(destination()));
            ASSERT_EQ(reader.ExtractCurrentFile(), 0);
            EXPECT_FALSE(reader.ExtractFile(U("f")));
            Bytes buffer;
            EXPECT_FALSE(reader.ExtractFileToBuffer(U("f"), &buffer));
            std::ostringstream stream;
            EXPECT_FALSE(reader.ExtractFileToOStream(U("f"), &stream));
        }
        // Extract stops at the damaged entry; what came before stays.
        EXPECT_EQ(UnZipper::UnZip(U(path), U(destination())), 0);
        EXPECT_EQ(readFile(out("good.txt")), kText);
        EXPECT_EQ(strayPaths(), std::vector<std::string>());
    }
}

// ExtractCurrentFile gives the precise code for each damaged entry.
TEST_F(HostileTest, DamagedEntryCodes)
{
    BuiltEntry flipped = storedEntry("f", kText);
    flipped.data[0] ^= 1;
    BuiltEntry shortDeflate = deflatedEntry("g", pseudoRandomBytes(5000, 1, 4));
    shortDeflate.uncompressedSize += 1;
    const struct {
        const char* what;
        BuiltEntry entry;
        int result;
    } cases[] = {
        {"stored byte flipped", flipped, kCrcError},
        {"deflated, one byte short", shortDeflate, kCrcError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = writeArchive({c.entry});
        UnZipper reader(U(path), U(destination()));
        reader.SetRecording(true);
        EXPECT_EQ(reader.ExtractCurrentFile(), c.result);
        // Recorded whatever the result, so the caller can clean up.
        EXPECT_EQ(reader.RecordedPaths().size(), 1u);
    }
}

// A buffer is never sized from a claim the compressed data could not back:
// the call fails and the buffer stays as it was.
TEST_F(HostileTest, BufferRefusesSizesThatLie)
{
    const Bytes small = textBytes("0123456789");
    const auto claim = [](BuiltEntry entry, std::uint32_t uncompressed) {
        entry.uncompressedSize = uncompressed;
        return entry;
    };
    BuiltEntry deflated = deflatedEntry("f", small);
    const std::uint32_t deflateBound = deflated.compressedSize * 1032 + 1024;
    BuiltEntry pastArchive = deflatedEntry("f", small);
    pastArchive.compressedSize = 0x7FFFFFFF;  // more than the whole archive
    pastArchive.uncompressedSize = 0xFFFFFFF0;
    const struct {
        const char* what;
        BuiltEntry entry;
    } cases[] = {
        {"stored, 4 GiB claimed for 10 bytes", claim(storedEntry("f", small), 0xFFFFFFF0)},
        {"stored, one byte more than stored", claim(storedEntry("f", small), 11)},
        {"deflated, past 1032:1", claim(deflated, deflateBound + 1)},
        {"deflated, 4 GiB claimed", claim(deflated, 0xFFFFFFF0)},
        {"compressed size past the archive", pastArchive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = writeArchive({c.entry});
        UnZipper reader(U(path), U(destination()));
        Bytes buffer = textBytes("untouched");
        EXPECT_FALSE(reader.ExtractFileToBuffer(U("f"), &buffer));
        EXPECT_EQ(buffer, textBytes("untouched"));
        // Streaming never trusts the size either: it just fails at the end.
        std::ostringstream stream;
        EXPECT_FALSE(reader.ExtractFileToOStream(U("f"), &stream));
    }
}

// The bound leaves room for what deflate really does with the most
// compressible data there is.
TEST_F(HostileTest, BufferTakesHighlyCompressedEntries)
{
    const Bytes zeros(8 << 20, 0);
    BuiltEntry entry = deflatedEntry("zeros", zeros);
    ASSERT_GT(entry.uncompressedSize / entry.compressedSize, 1000u) << "not a high ratio";
    const std::string path = writeArchive({entry});
    UnZipper reader(U(path));
    Bytes buffer;
    EXPECT_TRUE(reader.ExtractFileToBuffer(U("zeros"), &buffer));
    EXPECT_EQ(buffer, zeros);
}

// Data we cannot turn back into the file: other methods (minizip would hand
// out bzip2's raw bytes) and encryption (no password is ever passed, so it
// would hand out ciphertext). Refused before anything is written or recorded.
TEST_F(HostileTest, UnreadableDataIsRefused)
{
    const auto method = [](std::uint16_t value) {
        BuiltEntry entry = storedEntry("f", kText);
        entry.method = value;
        return entry;
    };
    const auto encrypted = [](BuiltEntry entry) {
        entry.flags |= 0x1;
        Bytes header = pseudoRandomBytes(12, 3);  // the encryption header
        entry.data.insert(entry.data.begin(), header.begin(), header.end());
        entry.compressedSize += 12;
        return entry;
    };
    const struct {
        const char* what;
        BuiltEntry entry;
    } cases[] = {
        {"bzip2", method(12)},
        {"deflate64", method(9)},
        {"lzma", method(14)},
        {"AES marker", method(99)},
        {"encrypted, stored", encrypted(storedEntry("f", kText))},
        {"encrypted, deflated", encrypted(deflatedEntry("f", kText))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = writeArchive({c.entry});
        {
            UnZipper reader(U(path), U(destination()));
            reader.SetRecording(true);
            EXPECT_LT(reader.ExtractCurrentFile(), 0);
            EXPECT_TRUE(reader.RecordedPaths().empty());
            EXPECT_FALSE(reader.ExtractFile(U("f")));
            Bytes buffer = textBytes("untouched");
            EXPECT_FALSE(reader.ExtractFileToBuffer(U("f"), &buffer));
            EXPECT_EQ(buffer, textBytes("untouched"));
            std::ostringstream stream;
            EXPECT_FALSE(reader.ExtractFileToOStream(U("f"), &stream));
            EXPECT_EQ(stream.str(), "");
        }
        EXPECT_EQ(UnZipper::UnZip(U(path), U(destination())), 0);
        EXPECT_FALSE(exists(out("f")));
        EXPECT_EQ(strayPaths(), std::vector<std::string>());
    }
}

// A refused entry leaves no entry open, as minizip's own failed open does, so
// the destructor reports -102 and not the earlier entry's state.
TEST_F(HostileTest, RefusedDataLeavesNoEntryOpen)
{
    BuiltEntry bzip2 = storedEntry("b", kText);
    bzip2.method = 12;
    const std::string path = writeArchive({storedEntry("a", kText), bzip2});
    const std::string printed = capturedStdout([&] {
        UnZipper reader(U(path), U(destination()));
        EXPECT_TRUE(reader.ExtractFile(U("a")));
        EXPECT_FALSE(reader.ExtractFile(U("b")));
    });
    EXPECT_EQ(printed, "error -102 with zipfile in unzCloseCurrentFile\n");
}

// A name of n bytes made of short folders, so that every component is legal.
std::string longName(std::size_t length)
{
    std::string name;
    while (name.size() + 51 < length)
        name += std::string(50, 'd') + "/";
    return name + std::string(length - name.size(), 'f');
}

// Names are read whole, whatever their length: a deep tree comes back
// under its own names. Only what the file system cannot hold is refused,
// before anything is made: a component of more than 255 bytes.
TEST_F(HostileTest, NamesAreReadWholeAndRefusedOnlyPastTheFileSystemsLimits)
{
    for (const std::size_t length :
         {std::size_t{254}, std::size_t{255}, std::size_t{256}, std::size_t{300}, std::size_t{1000}}) {
        SCOPED_TRACE(length);
        const std::string name = longName(length);
        ASSERT_EQ(name.size(), length);
        TempDir dest;
        const std::string path = writeArchive({storedEntry(name, kText)});
        UnZipper reader(U(path), U(dest.path()));
        EXPECT_EQ(reader.ExtractCurrentFile(), 0);
        EXPECT_EQ(readFile(dest / name), kText);
        // Only the whole name finds the entry.
        EXPECT_FALSE(reader.ExtractFile(U(name.substr(0, length - 1))));
        EXPECT_TRUE(reader.ExtractFile(U(name)));
    }
    for (const std::string& name : {std::string(256, 'c'), "a/" + std::string(300, 'c') + "/b.txt"}) {
        SCOPED_TRACE(name.size());
        TempDir dest;
        const std::string path = writeArchive({storedEntry(name, kText)});
        UnZipper reader(U(path), U(dest.path()));
        EXPECT_EQ(reader.ExtractCurrentFile(), kRefused);
        EXPECT_FALSE(reader.ExtractFile(U(name)));
        EXPECT_EQ(UnZipper::UnZip(U(path), U(dest.path())), 0);
        EXPECT_TRUE(listTree(dest.path()).empty());
    }
}

// The output file cannot be made, or its bytes cannot reach the disk: the
// entry fails. Recording is as for any entry whose data was opened.
TEST_F(HostileTest, OutputThatCannotBeWrittenFails)
{
    const struct {
        const char* what;
        std::string name;
        Bytes content;
        void (*prepare)(const std::string& destination);
        bool recorded;
    } cases[] = {
        {"a folder is in the way", "x", kText, [](const std::string& d) { makeFolders(d + "/x"); }, true},
        {"a file is in the way of a parent", "p/q.txt", kText,
         [](const std::string& d) { writeFile(d + "/p", "f"); }, false},
        {"empty name", "", kText, [](const std::string&) {}, true},
        {"the destination itself", ".", kText, [](const std::string&) {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dest;
        c.prepare(dest.path());
        const std::string path = writeArchive({storedEntry(c.name, c.content)});
        {
            UnZipper reader(U(path), U(dest.path()));
            reader.SetRecording(true);
            EXPECT_EQ(reader.ExtractCurrentFile(), kRefused);
            EXPECT_EQ(reader.RecordedPaths().size(), c.recorded ? 1u : 0u);
            EXPECT_FALSE(reader.ExtractFile(U(c.name)));
        }
        EXPECT_EQ(UnZipper::UnZip(U(path), U(dest.path())), 0);
        EXPECT_FALSE(UnZipper::ExtractOneFile(U(path), U(c.name), U(dest.path())));
    }
}

TEST_F(HostileTest, RandomBytesAreNoArchive)
{
    const Bytes endRecordAlone = buildZip({});
    Bytes bogusCount = endRecordAlone;
    bogusCount[8] = bogusCount[10] = 5;  // five entries, no central directory
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty file", Bytes()},
        {"random 100", pseudoRandomBytes(100, 1)},
        {"random 64 KiB", pseudoRandomBytes(65536, 2)},
        {"end record claiming entries", bogusCount},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = writeArchive(c.bytes);
        const std::string printed = capturedStdout([&] {
            EXPECT_EQ(UnZipper::UnZip(U(path), U(destination())), 0);
            EXPECT_FALSE(UnZipper::ExtractOneFile(U(path), U("f"), U(destination())));
            UnZipper reader(U(path), U(destination()));
            Bytes buffer = textBytes("untouched");
            EXPECT_FALSE(reader.ExtractFileToBuffer(U("f"), &buffer));
            EXPECT_EQ(buffer, textBytes("untouched"));
            EXPECT_LT(reader.ExtractCurrentFile(), 0);
        });
        EXPECT_EQ(printed, "") << "no archive, nothing to close";
        EXPECT_TRUE(listTree(destination()).empty());
        EXPECT_EQ(strayPaths(), std::vector<std::string>());
    }
}

// A small archive with one of each kind of entry, for the damage sweeps.
std::vector<BuiltEntry> sweepEntries()
{
    return {withMode(storedEntry("s.txt", kText), 0100644), folderEntry("d/"),
            withMode(deflatedEntry("d/z.bin", pseudoRandomBytes(3000, 6, 8)), 0100755)};
}

// Cut short anywhere, the archive loses its end record and is no archive.
TEST_F(HostileTest, TruncatedArchivesFail)
{
    const Bytes whole = buildZip(sweepEntries());
    for (std::size_t length = 0; length < whole.size(); length += 7) {
        SCOPED_TRACE(length);
        writeArchive(Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
        EXPECT_EQ(UnZipper::UnZip(U(archive()), U(destination())), 0);
        EXPECT_EQ(strayPaths(), std::vector<std::string>());
    }
}

// Every byte of the archive damaged in turn: whatever the damage, nothing
// lands outside the destination, and when extraction reports full success,
// every file holds one of the original contents (damaged data never passes
// as good).
TEST_F(HostileTest, DamageAnywhereNeverEscapesOrPassesAsGood)
{
    const std::vector<BuiltEntry> entries = sweepEntries();
    const Bytes whole = buildZip(entries);
    const std::vector<Bytes> contents = {kText, pseudoRandomBytes(3000, 6, 8), Bytes()};
    for (const unsigned char mask : {0xFF, 0x01}) {
        for (std::size_t at = 0; at < whole.size(); ++at) {
            SCOPED_TRACE(at);
            Bytes damaged = whole;
            damaged[at] ^= mask;
            writeArchive(damaged);
            removeTree(destination());
            int result = 0;
            capturedStdout([&] { result = UnZipper::UnZip(U(archive()), U(destination())); });
            EXPECT_EQ(strayPaths(), std::vector<std::string>());
            if (result != static_cast<int>(entries.size()))
                continue;
            for (const std::string& path : listTree(destination())) {
                if (path.back() == '/')
                    continue;
                const Bytes got = readFile(out(path));
                EXPECT_NE(std::find(contents.begin(), contents.end(), got), contents.end()) << path;
            }
        }
    }
}

}  // namespace
