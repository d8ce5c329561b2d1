// ExtractGzippedFile: a gzip file decoded into another file. A source that
// cannot be read or is empty writes nothing; a source that is not gzip
// writes an empty destination.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include <zip/zip.h>

#include "support/child_process.h"
#include "support/file_tree.h"
#include "support/gzip_samples.h"
#include "support/shadow_memory.h"
#include "support/test_support.h"
#include "support/zlib_control.h"

namespace {

using namespace kestova_test;
using orvel::zip::ExtractGzippedBuffer;
using orvel::zip::ExtractGzippedFile;

TEST(ExtractGzippedFile, DecodesTheFirstMember)
{
    TempDir dir;
    const Bytes data = pseudoRandomBytes(100000, 3, 20);
    Bytes input = gzipMember(data);
    const Bytes second = gzipMember(textBytes("ignored"));
    input.insert(input.end(), second.begin(), second.end());
    writeFile(dir / "in.gz", input);

    ASSERT_TRUE(ExtractGzippedFile(U(dir / "in.gz"), U(dir / "out")));
    EXPECT_EQ(readFile(dir / "out"), data);
}

TEST(ExtractGzippedFile, MissingSourceWritesNothing)
{
    TempDir dir;
    EXPECT_FALSE(ExtractGzippedFile(U(dir / "missing.gz"), U(dir / "out")));
    EXPECT_FALSE(exists(dir / "out"));
}

TEST(ExtractGzippedFile, EmptySourceWritesNothing)
{
    TempDir dir;
    writeFile(dir / "empty.gz", Bytes());
    writeFile(dir / "out", "previous");
    EXPECT_FALSE(ExtractGzippedFile(U(dir / "empty.gz"), U(dir / "out")));
    EXPECT_EQ(readFile(dir / "out"), textBytes("previous"));
}

TEST(ExtractGzippedFile, NonGzipSourceWritesAnEmptyFile)
{
    TempDir dir;
    writeFile(dir / "plain.txt", "not compressed");
    writeFile(dir / "out", "previous contents");
    EXPECT_TRUE(ExtractGzippedFile(U(dir / "plain.txt"), U(dir / "out")));
    ASSERT_TRUE(exists(dir / "out"));
    EXPECT_TRUE(readFile(dir / "out").empty());
}

TEST(ExtractGzippedFile, TruncatedSourceWritesWhatCouldBeDecoded)
{
    TempDir dir;
    const Bytes data = textBytes(std::string(5000, 'x') + "tail");
    Bytes input = gzipMember(data, 0);
    input.resize(10 + 5 + 2000);  // header, stored-block header, 2000 data bytes
    writeFile(dir / "cut.gz", input);
    ASSERT_TRUE(ExtractGzippedFile(U(dir / "cut.gz"), U(dir / "out")));
    EXPECT_EQ(readFile(dir / "out"), Bytes(data.begin(), data.begin() + 2000));
}

TEST(ExtractGzippedFile, UnwritableDestinationFails)
{
    TempDir dir;
    writeFile(dir / "in.gz", gzipMember(textBytes("data")));
    EXPECT_FALSE(ExtractGzippedFile(U(dir / "in.gz"), U(dir / "no-such-folder/out")));
}

TEST(ExtractGzippedFile, SourceThatIsAFolderFails)
{
    TempDir dir;
    makeFolders(dir / "folder.gz");
    EXPECT_FALSE(ExtractGzippedFile(U(dir / "folder.gz"), U(dir / "out")));
    EXPECT_FALSE(exists(dir / "out"));
}

// ---------------------------------------------------------------------------
// Streaming into a file beside the destination, renamed over it at the end.
// ---------------------------------------------------------------------------

Bytes withByteFlipped(Bytes data, std::size_t at)
{
    data[at] ^= 0x01;
    return data;
}

// Data large enough that its input and its output each span several of the
// pieces the file path works in.
const Bytes& incompressible()
{
    static const Bytes data = pseudoRandomBytes(1500000, 21);
    return data;
}

const Bytes& incompressibleMember()
{
    static const Bytes member = gzipMember(incompressible(), 1);
    return member;
}

const Bytes& textMember()
{
    static const Bytes member = gzipMember(sampleText());
    return member;
}

struct SourceCase {
    std::string name;
    std::function<Bytes()> input;
};

void PrintTo(const SourceCase& c, std::ostream* os)
{
    *os << c.name;
}

class SameAsBuffer : public ::testing::TestWithParam<SourceCase> {};

// The file path streams through small pieces where the buffer path decodes
// the whole source in memory. For one source both must stop at the same
// place and give the same bytes, whatever the damage; and a finished file
// leaves nothing but itself beside the destination.
TEST_P(SameAsBuffer, GivesWhatExtractGzippedBufferGivesForTheWholeSource)
{
    TempDir dir;
    const Bytes input = GetParam().input();
    writeFile(dir / "in.gz", input);
    writeFile(dir / "out", "previous contents, longer than some outputs");

    std::vector<unsigned char> expected;
    ASSERT_TRUE(ExtractGzippedBuffer(input.data(), input.size(), &expected));
    ASSERT_TRUE(ExtractGzippedFile(U(dir / "in.gz"), U(dir / "out")));
    const Bytes written = readFile(dir / "out");
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected) << "same length, different bytes";
    EXPECT_EQ(listTree(dir.path()), (std::vector<std::string>{"in.gz", "out"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SameAsBuffer,
    ::testing::Values(
        SourceCase{"one_member", [] { return textMember(); }},
        SourceCase{"stored_level_0", [] { return gzipMember(sampleText(), 0); }},
        SourceCase{"empty_data", [] { return gzipMember(Bytes()); }},
        SourceCase{"optional_header_fields", [] { return memberWithHeaderFields(sampleText(), 0); }},
        SourceCase{"wrong_header_crc", [] { return memberWithHeaderFields(sampleText(), 1); }},
        SourceCase{"two_members", [] { return concat(textMember(), gzipMember(textBytes("second"))); }},
        SourceCase{"trailing_garbage", [] { return concat(textMember(), textBytes("not gzip at all")); }},
        SourceCase{"cut_inside_header", [] { return prefix(textMember(), 6); }},
        SourceCase{"cut_after_header", [] { return prefix(textMember(), 10); }},
        SourceCase{"cut_in_the_data", [] { return prefix(gzipMember(sampleText(), 0), 10 + 5 + 1000); }},
        SourceCase{"cut_in_the_trailer", [] { return prefix(textMember(), textMember().size() - 3); }},
        SourceCase{"wrong_trailer_crc",
                   [] { return withByteFlipped(textMember(), textMember().size() - 8); }},
        SourceCase{"wrong_trailer_length",
                   [] { return withByteFlipped(textMember(), textMember().size() - 4); }},
        SourceCase{"damaged_block_after_data", [] { return damagedAfterStoredBlock(); }},
        SourceCase{"plain_text", [] { return textBytes("just some plain text, no header"); }},
        SourceCase{"zlib_wrapped", [] { return zlibStream(sampleText()); }},
        SourceCase{"one_byte", [] { return Bytes{0x1F}; }},
        SourceCase{"long_run_of_zeros", [] { return gzipMember(Bytes(8 << 20, 0), 9); }},
        SourceCase{"long_run_then_a_small_member",
                   [] { return concat(gzipMember(Bytes(8 << 20, 0), 9), gzipMember(textBytes("x"))); }},
        SourceCase{"trailer_claims_more_than_a_member_can_hold",
                   [] {
                       return concat(textMember(), Bytes{0xF0, 0xFF, 0xFF, 0xFF});
                   }},
        SourceCase{"large_input", [] { return incompressibleMember(); }},
        SourceCase{"large_input_then_a_member",
                   [] { return concat(incompressibleMember(), gzipMember(textBytes("second"))); }},
        SourceCase{"large_input_cut", [] { return prefix(incompressibleMember(), 700001); }},
        SourceCase{"large_input_damaged_part_way",
                   [] { return withByteFlipped(gzipMember(pseudoRandomBytes(1 << 20, 5, 16)), 300000); }}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return info.param.name; });

// The source named as its own destination: the source is read to its end
// through its own descriptor while the output goes to a new file, so the
// decoded data replaces the source whole, as it did when the source was read
// into memory first.
TEST(ExtractGzippedFile, SourceAsItsOwnDestinationIsReplacedByItsData)
{
    TempDir dir;
    writeFile(dir / "in.gz", incompressibleMember());
    ASSERT_TRUE(ExtractGzippedFile(U(dir / "in.gz"), U(dir / "in.gz")));
    const Bytes written = readFile(dir / "in.gz");
    ASSERT_EQ(written.size(), incompressible().size());
    EXPECT_TRUE(written == incompressible());
    EXPECT_EQ(listTree(dir.path()), (std::vector<std::string>{"in.gz"}));
}

#if !defined(KESTOVA_TEST_SHADOW_MEMORY)
// Writes a gzip file of size zero bytes, deflating a zeroed piece over and
// over, so that neither the test nor the file ever holds the decoded data.
// Run-length matching finds the longest matches at once, so this is quick
// and inflates about a thousand times over.
void writeZeroBomb(const std::string& path, std::uint64_t size)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    ASSERT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_RLE), Z_OK);
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    ASSERT_TRUE(file);
    const Bytes zeros(1 << 20, 0);
    Bytes out(1 << 16);
    std::uint64_t left = size;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        stream.next_in = const_cast<Bytef*>(zeros.data());
        stream.avail_in = static_cast<uInt>(piece);
        left -= piece;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            status = deflate(&stream, flush);
            ASSERT_NE(status, Z_STREAM_ERROR);
            const std::size_t made = out.size() - stream.avail_out;
            ASSERT_EQ(std::fwrite(out.data(), 1, made, file.get()), made);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
}

// True when the file at path is size zero bytes, read a piece at a time.
bool isZeros(const std::string& path, std::uint64_t size)
{
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file)
        return false;
    Bytes piece(1 << 20);
    std::uint64_t total = 0;
    std::size_t got;
    while ((got = std::fread(piece.data(), 1, piece.size(), file.get())) > 0) {
        if (std::any_of(piece.begin(), piece.begin() + static_cast<long>(got),
                        [](unsigned char c) { return c; }))
            return false;
        total += got;
    }
    return total == size;
}

// A small file that inflates a thousand times over must not need memory in
// proportion: 512 MiB of output, twice the whole address space the child
// may use, is decoded in a child capped at 256 MiB. Holding the output in
// memory, the child dies of std::bad_alloc.
TEST(ExtractGzippedFile, ABombStreamsWithinAFixedAddressSpace)
{
    constexpr std::uint64_t kDecoded = std::uint64_t{512} << 20;
    constexpr rlim_t kAddressSpace = rlim_t{256} << 20;
    TempDir dir;
    writeZeroBomb(dir / "bomb.gz", kDecoded);
    ASSERT_LT(readFile(dir / "bomb.gz").size(), 1u << 20);

    const int result = runInChild(ChildLimits(), [&] {
        const rlimit limit{kAddressSpace, kAddressSpace};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            return 2;
        // An exception must end the child here, not run the rest of the
        // test program in it.
        try {
            return ExtractGzippedFile(U(dir / "bomb.gz"), U(dir / "out")) ? 1 : 0;
        } catch (...) {
            return 3;
        }
    });
    EXPECT_EQ(result, 1) << "3: the call threw (std::bad_alloc when the output is held in memory)";
    struct stat status;
    ASSERT_EQ(::stat((dir / "out").c_str(), &status), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(status.st_size), kDecoded);
    EXPECT_TRUE(isZeros(dir / "out", kDecoded));
    EXPECT_EQ(listTree(dir.path()), (std::vector<std::string>{"bomb.gz", "out"}));
}

// The working memory the decoder cannot have is told as such: the child's
// address space is capped a little above what it already uses, room for
// small allocations but not for the decoder's 512 KiB of buffers.
TEST(ExtractGzippedFile, MemoryThatCannotBeHadIsToldAsOutOfMemory)
{
    if (underValgrind())
        GTEST_SKIP() << "no address-space limit under valgrind";
    TempDir dir;
    writeFile(dir / "small.gz", gzipMember(textBytes("a small member")));
    const int result = runInChild(ChildLimits(), [&] {
        if (!capAddressSpaceAbove(std::uint64_t{256} << 10))
            return 201;
        try {
            orvel::zip::Error error;
            if (ExtractGzippedFile(U(dir / "small.gz"), U(dir / "out"), &error))
                return 202;
            return static_cast<int>(error.code);
        } catch (...) {
            return 203;  // a failure to allocate the library's own containers
        }
    });
    EXPECT_EQ(result, static_cast<int>(orvel::zip::ErrorCode::OutOfMemory));
    EXPECT_FALSE(exists(dir / "out"));
}
#endif  // !KESTOVA_TEST_SHADOW_MEMORY

struct FullDiskCase {
    std::string name;
    // Largest file the child may write.
    std::uint64_t fileSizeLimit;
    bool destinationExists;
};

void PrintTo(const FullDiskCase& c, std::ostream* os)
{
    *os << c.name;
}

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

// A disk that fills part way through (a file-size limit, writes past it
// failing with EFBIG): the call fails, what was at the destination survives
// byte for byte (or stays absent), and the partial output is removed.
// Written in place, the old destination is already cut short when the disk
// fills.
TEST_P(FullDisk, KeepsTheOldDestinationAndLeavesNoPartialFile)
{
    TempDir dir;
    const Bytes decoded = pseudoRandomBytes(300000, 9);
    writeFile(dir / "in.gz", gzipMember(decoded));
    const Bytes previous = pseudoRandomBytes(5000, 4);
    if (GetParam().destinationExists)
        writeFile(dir / "out", previous);
    const std::vector<std::string> before = listTree(dir.path());

    ChildLimits limits;
    limits.fileSizeLimit = GetParam().fileSizeLimit;
    const int result =
        runInChild(limits, [&] { return ExtractGzippedFile(U(dir / "in.gz"), U(dir / "out")) ? 1 : 0; });
    EXPECT_EQ(result, 0) << "a write cut short by a full disk was reported as success";
    EXPECT_EQ(listTree(dir.path()), before);
    if (GetParam().destinationExists) {
        EXPECT_EQ(readFile(dir / "out"), previous);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FullDisk,
                         ::testing::Values(FullDiskCase{"full_at_once", 1, true},
                                           FullDiskCase{"full_part_way", 100000, true},
                                           FullDiskCase{"one_byte_short", 300000 - 1, true},
                                           FullDiskCase{"part_way_no_old_file", 100000, false}),
                         [](const ::testing::TestParamInfo<FullDiskCase>& info) { return info.param.name; });

struct FailureCase {
    std::string name;
    // Makes the folder's contents; the call then runs on source and
    // destination, relative to the folder ("" for an empty destination).
    std::function<void(const TempDir&)> setUp;
    std::string source;
    std::string destination;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class Failure : public ::testing::TestWithParam<FailureCase> {};

// Every way the call can fail before or after the data: false, and the
// folder exactly as it was, every file's bytes included, with no temporary
// file left behind.
TEST_P(Failure, ReturnsFalseAndChangesNothing)
{
    TempDir dir;
    GetParam().setUp(dir);
    const auto snapshot = [&] {
        std::vector<std::pair<std::string, Bytes>> files;
        for (const std::string& path : listTree(dir.path()))
            files.emplace_back(path, path.back() == '/' ? Bytes() : readFile(dir / path));
        return files;
    };
    const auto before = snapshot();
    const std::string destination = GetParam().destination.empty() ? "" : dir / GetParam().destination;
    EXPECT_FALSE(ExtractGzippedFile(U(dir / GetParam().source), U(destination)));
    EXPECT_EQ(snapshot(), before);
}

void setUpSourceAndOut(const TempDir& dir)
{
    writeFile(dir / "in.gz", gzipMember(sampleText()));
    writeFile(dir / "out", "previous contents");
}

INSTANTIATE_TEST_SUITE_P(
    Table, Failure,
    ::testing::Values(FailureCase{"missing_source",
                                  [](const TempDir& dir) { writeFile(dir / "out", "previous"); },
                                  "missing.gz", "out"},
                      FailureCase{"empty_source",
                                  [](const TempDir& dir) {
                                      writeFile(dir / "in.gz", Bytes());
                                      writeFile(dir / "out", "previous");
                                  },
                                  "in.gz", "out"},
                      FailureCase{"source_is_a_folder",
                                  [](const TempDir& dir) {
                                      makeFolders(dir / "in.gz");
                                      writeFile(dir / "out", "previous");
                                  },
                                  "in.gz", "out"},
                      FailureCase{"destination_is_a_folder",
                                  [](const TempDir& dir) {
                                      setUpSourceAndOut(dir);
                                      makeFolders(dir / "folder");
                                      writeFile(dir / "folder/kept", "kept");
                                  },
                                  "in.gz", "folder"},
                      FailureCase{"destination_ends_with_a_slash", setUpSourceAndOut, "in.gz", "out/"},
                      FailureCase{"destination_folder_missing", setUpSourceAndOut, "in.gz", "missing/out"},
                      FailureCase{"empty_destination", setUpSourceAndOut, "in.gz", ""}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Sources that are streams: a pipe or a FIFO, read as the data comes.
// ---------------------------------------------------------------------------

enum class Channel { kPipe, kFifo };

struct StreamCase {
    std::string name;
    Channel channel;
    // What the writer sends; empty: it closes at once.
    std::function<Bytes()> input;
    // false: nothing ever opens the FIFO for writing.
    bool writer = true;
    // The writer keeps its end open until the call has returned, as a
    // process that sends a member and waits for an answer does.
    bool keepsItsEndOpen = false;
};

void PrintTo(const StreamCase& c, std::ostream* os)
{
    *os << c.name;
}

class StreamSource : public ::testing::TestWithParam<StreamCase> {};

// A stream gives what ExtractGzippedBuffer gives for the bytes written to
// it; an empty one, or a FIFO that no one writes to, makes the call fail at
// once and leaves the destination as it was. Run in a child with an alarm,
// so that a call that waits for ever fails the test instead of hanging it,
// and with SIGPIPE ignored, since the call stops reading at the end of the
// first member.
TEST_P(StreamSource, GivesWhatExtractGzippedBufferGivesForTheBytesSent)
{
    const StreamCase& c = GetParam();
    TempDir dir;
    writeFile(dir / "out", "previous contents");
    const Bytes input = c.input();
    std::vector<unsigned char> expected;
    const bool sent = !input.empty() && c.writer;
    if (sent) {
        ASSERT_TRUE(ExtractGzippedBuffer(input.data(), input.size(), &expected));
    }

    const int result = runInChild(ChildLimits(), [&] {
        ::signal(SIGPIPE, SIG_IGN);
        ::alarm(20);
        std::string source = dir / "in.fifo";
        // ends[0] is a read end the test holds until the call returns, so
        // that the writer's end opens at once: the writer is there before
        // the call, as a shell redirecting into the FIFO already waits in
        // open for a reader.
        int ends[2] = {-1, -1};
        if (c.channel == Channel::kPipe) {
            if (::pipe(ends) != 0)
                return 2;
            source = "/dev/fd/" + std::to_string(ends[0]);
        } else {
            if (::mkfifo(source.c_str(), 0600) != 0)
                return 2;
            if (c.writer) {
                ends[0] = ::open(source.c_str(), O_RDONLY | O_NONBLOCK);
                ends[1] = ::open(source.c_str(), O_WRONLY);
                if (ends[0] < 0 || ends[1] < 0)
                    return 2;
            }
        }
        std::atomic<bool> returned{false};
        std::thread writer([&] {
            if (!c.writer)
                return;
            const int end = ends[1];
            // Several writes, so that the reader sees the data in pieces.
            for (std::size_t at = 0; at < input.size();) {
                const std::size_t piece = std::min<std::size_t>(input.size() - at, 70000);
                const ssize_t written = ::write(end, input.data() + at, piece);
                if (written <= 0)
                    break;
                at += static_cast<std::size_t>(written);
            }
            while (c.keepsItsEndOpen && !returned)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ::close(end);
        });
        const bool extracted = ExtractGzippedFile(U(source), U(dir / "out"));
        returned = true;
        // A writer still sending what follows the member gets EPIPE.
        if (ends[0] >= 0)
            ::close(ends[0]);
        writer.join();
        return extracted ? 1 : 0;
    });
    ASSERT_NE(result, -1) << "the call did not return (killed by the alarm)";
    EXPECT_EQ(result, sent ? 1 : 0);
    if (sent) {
        const Bytes written = readFile(dir / "out");
        ASSERT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected) << "same length, different bytes";
    } else {
        EXPECT_EQ(readFile(dir / "out"), textBytes("previous contents"));
    }
}

StreamCase keepingItsEndOpen(StreamCase c)
{
    c.keepsItsEndOpen = true;
    return c;
}

StreamCase withNoWriter(StreamCase c)
{
    c.writer = false;
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamSource,
    ::testing::Values(
        StreamCase{"pipe", Channel::kPipe, [] { return textMember(); }},
        StreamCase{"pipe_large_input", Channel::kPipe, [] { return incompressibleMember(); }},
        StreamCase{"pipe_then_a_large_second_member", Channel::kPipe,
                   [] { return concat(textMember(), incompressibleMember()); }},
        StreamCase{"pipe_cut_in_the_data", Channel::kPipe,
                   [] { return prefix(incompressibleMember(), 700001); }},
        StreamCase{"pipe_not_gzip", Channel::kPipe, [] { return textBytes("just some plain text"); }},
        StreamCase{"pipe_empty", Channel::kPipe, [] { return Bytes(); }},
        keepingItsEndOpen(StreamCase{"pipe_writer_waits_for_the_answer", Channel::kPipe,
                                     [] { return incompressibleMember(); }}),
        StreamCase{"fifo", Channel::kFifo, [] { return incompressibleMember(); }},
        StreamCase{"fifo_empty", Channel::kFifo, [] { return Bytes(); }},
        withNoWriter(StreamCase{"fifo_with_no_writer", Channel::kFifo, [] { return textMember(); }}),
        keepingItsEndOpen(StreamCase{"fifo_writer_waits_for_the_answer", Channel::kFifo,
                                     [] { return textMember(); }})),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

struct LinkCase {
    std::string name;
    bool symbolic;
    // Whether the file the link names exists (a dangling link when not).
    bool targetExists;
};

void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class LinkAtDestination : public ::testing::TestWithParam<LinkCase> {};

// A link at the destination is replaced by the new file, never written
// through: the file it names keeps its bytes, and a dangling link does not
// bring its target into being.
TEST_P(LinkAtDestination, IsReplacedAndItsTargetLeftAlone)
{
    TempDir dir;
    writeFile(dir / "in.gz", gzipMember(sampleText()));
    const Bytes targetBytes = textBytes("the link's target, not to be touched");
    if (GetParam().targetExists)
        writeFile(dir / "target", targetBytes);
    if (GetParam().symbolic)
        ASSERT_EQ(::symlink("target", (dir / "out").c_str()), 0);
    else
        ASSERT_EQ(::link((dir / "target").c_str(), (dir / "out").c_str()), 0);

    ASSERT_TRUE(ExtractGzippedFile(U(dir / "in.gz"), U(dir / "out")));
    struct stat status;
    ASSERT_EQ(::lstat((dir / "out").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode)) << "the link is still there";
    EXPECT_EQ(status.st_nlink, 1u);
    EXPECT_EQ(readFile(dir / "out"), sampleText());
    if (GetParam().targetExists) {
        EXPECT_EQ(readFile(dir / "target"), targetBytes);
    } else {
        EXPECT_FALSE(exists(dir / "target"));
    }
    EXPECT_EQ(listTree(dir.path()), GetParam().targetExists
                                        ? (std::vector<std::string>{"in.gz", "out", "target"})
                                        : (std::vector<std::string>{"in.gz", "out"}));
}

INSTANTIATE_TEST_SUITE_P(Table, LinkAtDestination,
                         ::testing::Values(LinkCase{"symbolic_link_to_a_file", true, true},
                                           LinkCase{"dangling_symbolic_link", true, false},
                                           LinkCase{"hard_link", false, true}),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

struct ModeCase {
    std::string name;
    // Mode of a file already at the destination; 0 when there is none.
    mode_t previousMode;
};

void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << c.name;
}

class NewFileMode : public ::testing::TestWithParam<ModeCase> {};

// The output is a new file, with the mode fopen gives a new file (0666 less
// the umask) whatever the mode of the file it replaces. The umask is set in
// a child, so the test program's own stays as it was.
TEST_P(NewFileMode, IsTheUsualModeLessTheUmask)
{
    TempDir dir;
    writeFile(dir / "in.gz", gzipMember(sampleText()));
    if (GetParam().previousMode != 0) {
        writeFile(dir / "out", "previous");
        ASSERT_EQ(::chmod((dir / "out").c_str(), GetParam().previousMode), 0);
    }
    const int result = runInChild(ChildLimits(), [&] {
        ::umask(027);
        return ExtractGzippedFile(U(dir / "in.gz"), U(dir / "out")) ? 1 : 0;
    });
    ASSERT_EQ(result, 1);
    EXPECT_EQ(permissionBits(dir / "out"), 0640u);
    EXPECT_EQ(readFile(dir / "out"), sampleText());
}

INSTANTIATE_TEST_SUITE_P(Table, NewFileMode,
                         ::testing::Values(ModeCase{"no_previous_file", 0},
                                           ModeCase{"previous_owner_only", 0600},
                                           ModeCase{"previous_executable", 0755}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

}  // namespace
