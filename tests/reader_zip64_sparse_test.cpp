// ZIP64 archives read completely and byte-exact: sizes and offsets in ZIP64
// extras, counts and the directory's place in the ZIP64 end record. The
// large archive is a sparse file, a stored entry of 4.5 GiB of zeros left
// as a hole, so the entries after it start past 4 GiB without the disk
// space; the big entry is streamed and counted, never stored.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <zip/zip.h>

#include "support/file_tree.h"
#include "support/process_state.h"
#include "support/test_support.h"
#include "support/zip_builder.h"
#include "support/zlib_control.h"

namespace {

using namespace kestova_test;
using orvel::zip::UnZipper;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
// Past every 32-bit size and offset, by half a GiB.
constexpr std::uint64_t kBigSize = 4 * kGiB + kGiB / 2;

// The bytes of an extracted file, or a note that it is missing, so that a
// missing file fails the check instead of ending the test.
Bytes bytesOf(const std::string& path)
{
    return exists(path) ? readFile(path) : textBytes("<missing " + path + ">");
}

// Counts what is written to it and whether any of it was not zero; keeps
// nothing.
class CountingBuffer : public std::streambuf {
public:
    std::uint64_t count() const { return count_; }
    bool sawNonZero() const { return sawNonZero_; }

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* data, std::streamsize size) override
    {
        std::uint64_t any = 0;
        std::streamsize at = 0;
        for (; at + 8 <= size; at += 8) {
            std::uint64_t word;
            std::memcpy(&word, data + at, 8);
            any |= word;
        }
        for (; at < size; ++at)
            any |= static_cast<unsigned char>(data[at]);
        sawNonZero_ = sawNonZero_ || any != 0;
        count_ += static_cast<std::uint64_t>(size);
        return size;
    }

private:
    std::uint64_t count_ = 0;
    bool sawNonZero_ = false;
};

struct SmallEntry {
    std::string name;
    Bytes content;
};

const Bytes kText = textBytes("Past four gibibytes, and still found.\n");

// The small entries around the big one: one before it, the rest after it
// with their local headers past 4.5 GiB.
const std::vector<SmallEntry>& smallEntries()
{
    static const std::vector<SmallEntry> entries = {
        {"before.txt", kText},
        {"after/deflated.txt", pseudoRandomBytes(100000, 21, 16)},
        {"after/stored.bin", pseudoRandomBytes(5000, 22)},
        {"after/empty.txt", Bytes()},
    };
    return entries;
}

// The sparse archive, written once: before.txt (plain), zeros.bin (ZIP64
// sizes in both headers), then entries whose offsets only a ZIP64 extra
// holds, each a different mix of ZIP64 fields, and a ZIP64 end record for
// a central directory past 4 GiB.
const std::string& sparseArchive()
{
    static TempDir folder;
    static const std::string path = [] {
        const std::vector<SmallEntry>& small = smallEntries();
        BuiltEntry deflatedAfter =
            withZip64(deflatedEntry(small[1].name, small[1].content), kZip64Offset, kZip64None);
        BuiltEntry storedAfter =
            withZip64(storedEntry(small[2].name, small[2].content), kZip64All, kZip64Sizes);
        BuiltEntry emptyAfter =
            withZip64(storedEntry(small[3].name, small[3].content), kZip64Offset, kZip64None);
        EndRecordOptions end;
        end.zip64 = true;  // counts fit the end record; the directory's offset does not
        writeSparseZip(folder / "big.zip",
                       {deflatedEntry(small[0].name, small[0].content), zeroEntry("zeros.bin", kBigSize),
                        deflatedAfter, storedAfter, emptyAfter},
                       end);
        return folder / "big.zip";
    }();
    return path;
}

// The archive really is past 4 GiB and really is sparse: what the other
// tests read is what they mean to read, at no disk cost.
TEST(SparseZip64Test, ArchiveIsLargeAndSparse)
{
    struct stat st;
    ASSERT_EQ(::stat(sparseArchive().c_str(), &st), 0);
    EXPECT_GT(static_cast<std::uint64_t>(st.st_size), kBigSize);
    EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, std::uint64_t{1} << 20) << "not sparse";
}

// Entries whose local headers start past 4 GiB, found through the central
// directory past 4 GiB, read byte-exact every way, the buffer sized from
// the true size.
TEST(SparseZip64Test, SmallEntriesReadByName)
{
    for (const SmallEntry& entry : smallEntries()) {
        SCOPED_TRACE(entry.name);
        TempDir dest;
        bool toBuffer = false;
        bool toStream = false;
        bool toFile = false;
        Bytes buffer = textBytes("something else");
        std::ostringstream stream;
        capturedStdout([&] {
            UnZipper reader(U(sparseArchive()), U(dest.path()));
            toBuffer = reader.ExtractFileToBuffer(U(entry.name), &buffer);
            toStream = reader.ExtractFileToOStream(U(entry.name), &stream);
            toFile = reader.ExtractFile(U(entry.name));
        });
        EXPECT_TRUE(toBuffer);
        EXPECT_EQ(buffer.size(), entry.content.size());
        EXPECT_EQ(buffer, entry.content);
        EXPECT_TRUE(toStream);
        EXPECT_EQ(textBytes(stream.str()), entry.content);
        EXPECT_TRUE(toFile);
        EXPECT_EQ(bytesOf(dest / entry.name), entry.content);
    }
}

// The 4.5 GiB entry streams its full length, all zeros, its CRC-32 right.
TEST(SparseZip64Test, BigEntryStreamsItsFullLength)
{
    CountingBuffer counter;
    std::ostream stream(&counter);
    bool streamed = false;
    capturedStdout([&] {
        UnZipper reader(U(sparseArchive()));
        streamed = reader.ExtractFileToOStream(U("zeros.bin"), &stream);
    });
    EXPECT_TRUE(streamed);
    EXPECT_EQ(counter.count(), kBigSize);
    EXPECT_FALSE(counter.sawNonZero());
}

// python3 zipfile as a judge: it lists the archive with the sizes and
// offsets meant, and reads the small entries (checking their CRC-32).
TEST(SparseZip64Test, PythonReadsTheArchive)
{
    if (!haveProgram("python3"))
        GTEST_SKIP() << "python3 not installed";
    std::string output;
    const int status = runCommand(
        "python3 -c 'import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "for i in z.infolist():\n"
        "    if i.file_size < 2**32:\n"
        "        z.read(i)\n"
        "    print(i.filename, i.file_size, i.header_offset > 2**32)' " +
            shellQuote(sparseArchive()),
        &output);
    EXPECT_EQ(status, 0) << output;
    std::ostringstream expected;
    const std::vector<SmallEntry>& small = smallEntries();
    expected << small[0].name << " " << small[0].content.size() << " False\n"
             << "zeros.bin " << kBigSize << " False\n";
    for (std::size_t i = 1; i < small.size(); ++i)
        expected << small[i].name << " " << small[i].content.size() << " True\n";
    EXPECT_EQ(output, expected.str());
}

// Info-ZIP unzip as a second judge of the entries past 4 GiB.
TEST(SparseZip64Test, UnzipTestsTheEntriesPastFourGiB)
{
    if (!haveProgram("unzip"))
        GTEST_SKIP() << "unzip not installed";
    std::string output;
    EXPECT_EQ(runCommand("unzip -tqq " + shellQuote(sparseArchive()) + " 'after/*'", &output), 0) << output;
}

// Small archives with ZIP64 records where nothing needs them, each mixing
// the fields differently, as writers that always use ZIP64 do.
struct Zip64Case {
    std::string name;  // test name suffix
    std::string what;
    std::vector<BuiltEntry> entries;
    EndRecordOptions end;
};

std::ostream& operator<<(std::ostream& out, const Zip64Case& c)
{
    return out << c.what;
}

constexpr std::uint32_t kFileMode = 0100640;

// Contents by entry name, for the rows below.
Bytes contentOf(const std::string& name)
{
    if (name.find("deflated") != std::string::npos)
        return pseudoRandomBytes(50000, static_cast<std::uint32_t>(name.size()), 16);
    if (name.find("empty") != std::string::npos)
        return Bytes();
    return textBytes("stored: " + name + "\n");
}

// A file entry with its content, mode and date, and ZIP64 fields as given.
BuiltEntry fileEntry(const std::string& name, unsigned central, unsigned local)
{
    const Bytes content = contentOf(name);
    BuiltEntry entry = name.find("deflated") != std::string::npos ? deflatedEntry(name, content)
                                                                  : storedEntry(name, content);
    entry = withDate(withMode(entry, kFileMode), 2021, 6, 15, 10, 20, 30);
    return central == kZip64None && local == kZip64None ? entry : withZip64(entry, central, local);
}

// The central sizes as 0xFFFFFFFF, with the ZIP64 extra after another block.
BuiltEntry zip64AfterOtherBlock(const std::string& name)
{
    BuiltEntry entry = fileEntry(name, kZip64None, kZip64None);
    entry.versionNeeded = 45;
    entry.localCompressedSize = entry.compressedSize;
    entry.localUncompressedSize = entry.uncompressedSize;
    Bytes timestamp;
    put8(timestamp, 1);            // flags: modification time
    put32(timestamp, 1623752430);  // modification time
    entry.centralExtra = extraBlock(0x5455, 5, timestamp);
    const Bytes zip64 = zip64ExtraBlock({entry.uncompressedSize, entry.compressedSize});
    entry.centralExtra.insert(entry.centralExtra.end(), zip64.begin(), zip64.end());
    entry.compressedSize = 0xFFFFFFFFu;
    entry.uncompressedSize = 0xFFFFFFFFu;
    return entry;
}

EndRecordOptions zip64End(bool allOnes)
{
    EndRecordOptions end;
    end.zip64 = true;
    end.allOnesInEndRecord = allOnes;
    return end;
}

const Zip64Case kZip64Cases[] = {
    {"CentralSizes",
     "central sizes in a ZIP64 extra",
     {fileEntry("deflated.bin", kZip64Sizes, kZip64None)},
     {}},
    {"CentralUncompressedOnly",
     "central uncompressed size alone in a ZIP64 extra",
     {fileEntry("deflated.bin", kZip64Uncompressed, kZip64None)},
     {}},
    {"CentralCompressedOnly",
     "central compressed size alone in a ZIP64 extra",
     {fileEntry("deflated.bin", kZip64Compressed, kZip64None)},
     {}},
    {"CentralOffsetOnly",
     "second entry's local header offset in a ZIP64 extra",
     {fileEntry("first.txt", kZip64None, kZip64None), fileEntry("deflated.bin", kZip64Offset, kZip64None)},
     {}},
    {"BothHeaders",
     "all central fields and both local sizes in ZIP64 extras",
     {fileEntry("stored.txt", kZip64All, kZip64Sizes), fileEntry("deflated.bin", kZip64All, kZip64Sizes)},
     {}},
    {"LocalOnly",
     "local sizes in a ZIP64 extra, central plain",
     {fileEntry("deflated.bin", kZip64None, kZip64Sizes)},
     {}},
    {"EmptyEntry",
     "empty file with ZIP64 sizes of zero",
     {fileEntry("empty.txt", kZip64All, kZip64Sizes)},
     {}},
    {"AfterOtherBlock",
     "ZIP64 extra after an extended timestamp block",
     {zip64AfterOtherBlock("deflated.bin"), zip64AfterOtherBlock("stored.txt")},
     {}},
    {"EndRecordAllOnes",
     "ZIP64 end record, end record all ones",
     {fileEntry("stored.txt", kZip64None, kZip64None), fileEntry("deflated.bin", kZip64None, kZip64None)},
     zip64End(true)},
    {"EndRecordTrueValues",
     "ZIP64 end record, end record with true values",
     {fileEntry("stored.txt", kZip64None, kZip64None), fileEntry("deflated.bin", kZip64None, kZip64None)},
     zip64End(false)},
    {"Everything",
     "every field ZIP64, a folder, ZIP64 end record",
     {folderEntry("dir/"), fileEntry("dir/stored.txt", kZip64All, kZip64Sizes),
      fileEntry("dir/deflated.bin", kZip64All, kZip64Sizes),
      fileEntry("dir/empty.txt", kZip64All, kZip64Sizes)},
     zip64End(true)},
};

class Zip64RowTest : public ::testing::TestWithParam<Zip64Case> {
protected:
    void SetUp() override { writeFile(archive(), buildZip(GetParam().entries, GetParam().end)); }

    std::string archive() const { return tmp_ / "in.zip"; }
    std::string destination() const { return tmp_ / "dest"; }

    // The file entries of the row.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const BuiltEntry& entry : GetParam().entries) {
            if (entry.name.back() != '/')
                names.push_back(entry.name);
        }
        return names;
    }

    TempDir tmp_;
};

// UnZip extracts every entry and counts them all; each file has its bytes,
// its mode (with owner read) and its date.
TEST_P(Zip64RowTest, ExtractsCompletely)
{
    int result = -1;
    capturedStdout([&] { result = UnZipper::UnZip(U(archive()), U(destination())); });
    EXPECT_EQ(result, static_cast<int>(GetParam().entries.size()));
    for (const std::string& name : files()) {
        SCOPED_TRACE(name);
        const std::string path = destination() + "/" + name;
        ASSERT_TRUE(exists(path));
        EXPECT_EQ(bytesOf(path), contentOf(name));
        EXPECT_EQ(permissionBits(path), static_cast<mode_t>(0640));
        EXPECT_EQ(modificationTime(path), localTime(2021, 6, 15, 10, 20, 30));
    }
}

// The buffer is sized from the true size, not the 0xFFFFFFFF in the header.
TEST_P(Zip64RowTest, BufferHasTheTrueSize)
{
    for (const std::string& name : files()) {
        SCOPED_TRACE(name);
        bool read = false;
        Bytes buffer = textBytes("something else");
        capturedStdout([&] {
            UnZipper reader(U(archive()));
            read = reader.ExtractFileToBuffer(U(name), &buffer);
        });
        EXPECT_TRUE(read);
        EXPECT_EQ(buffer.size(), contentOf(name).size());
        EXPECT_EQ(buffer, contentOf(name));
    }
}

// python3 zipfile and unzip -t read every row (CRC-32 checked): the
// archives are sound.
TEST_P(Zip64RowTest, ToolsReadIt)
{
    bool judged = false;
    if (haveProgram("python3")) {
        judged = true;
        std::string output;
        EXPECT_EQ(runCommand("python3 -c 'import sys, zipfile\n"
                             "z = zipfile.ZipFile(sys.argv[1])\n"
                             "for i in z.infolist(): z.read(i)' " +
                                 shellQuote(archive()),
                             &output),
                  0)
            << output;
    }
    if (haveProgram("unzip")) {
        judged = true;
        std::string output;
        EXPECT_EQ(runCommand("unzip -tqq " + shellQuote(archive()), &output), 0) << output;
    }
    if (!judged)
        GTEST_SKIP() << "python3 and unzip not installed";
}

INSTANTIATE_TEST_SUITE_P(Rows, Zip64RowTest, ::testing::ValuesIn(kZip64Cases),
                         [](const ::testing::TestParamInfo<Zip64Case>& info) { return info.param.name; });

}  // namespace
