// A disk that fills while an archive is written costs only the entry that
// did not fit: the entries before it close into a whole archive, and every
// later add lands or fails with its reason. The disk fills for real: a
// file-size limit in a child (EFBIG), and a small tmpfs (ENOSPC) where one
// can be mounted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <zip/zip.h>

#include "support/child_process.h"
#include "support/file_tree.h"
#include "support/test_support.h"

namespace {

using namespace kestova_test;
using orvel::zip::ErrorCode;
using orvel::zip::Zipper;

constexpr std::size_t kMiB = std::size_t{1} << 20;

const Bytes kOld = textBytes("the old archive's entry\n");
const Bytes kFirst = textBytes("the entry added before the disk fills\n");
const Bytes kAfter = textBytes("the entry added after the one that did not fit\n");
const Bytes kSmall = textBytes("a small file of the tree\n");

// The add that runs out of room, one for each way an entry is written.
enum class Failing {
    File,          // read whole and deflated in one call
    Buffer,        // deflated in one call
    StoredBuffer,  // stored through minizip
    SlicedFile,    // past the whole-entry limit: deflated in slices on workers
    SlicedBuffer,
    Tree,  // a tree whose middle file does not fit
};

// What is at the archive's path before OpenZip.
enum class Start { Nothing, OldArchive, Append };

const char* nameOf(Failing failing)
{
    switch (failing) {
        case Failing::File:
            return "file";
        case Failing::Buffer:
            return "buffer";
        case Failing::StoredBuffer:
            return "stored_buffer";
        case Failing::SlicedFile:
            return "sliced_file";
        case Failing::SlicedBuffer:
            return "sliced_buffer";
        case Failing::Tree:
            return "tree";
    }
    return "?";
}

const char* nameOf(Start start)
{
    switch (start) {
        case Start::Nothing:
            return "new";
        case Start::OldArchive:
            return "over_old";
        case Start::Append:
            return "append";
    }
    return "?";
}

void PrintTo(Failing failing, std::ostream* out)
{
    *out << nameOf(failing);
}

void PrintTo(Start start, std::ostream* out)
{
    *out << nameOf(start);
}

bool isSliced(Failing failing)
{
    return failing == Failing::SlicedFile || failing == Failing::SlicedBuffer;
}

// Incompressible, so that the archive grows past the room mid-entry: a
// file-size limit 1 MiB above what was there, or a tmpfs of 1 MiB. Past
// 8 MiB an entry is sliced.
Bytes bigData(Failing failing)
{
    return pseudoRandomBytes(isSliced(failing) ? 12 * kMiB + 5 : 2 * kMiB, 7);
}

// The sources below source/, the archive alone in archive/.
class FullDisk {
public:
    explicit FullDisk(const TempDir& dir, const std::string& archiveFolder)
        : dir_(dir), folder_(archiveFolder)
    {
        makeFolders(dir / "source/tree");
        makeFolders(folder_);
    }

    std::string archive() const { return folder_ + "/a.zip"; }

    // The big file and the tree, for failing.
    void writeSources(Failing failing) const
    {
        writeFile(dir_ / "source/big.bin", bigData(failing));
        writeFile(dir_ / "source/tree/a.txt", kSmall);
        writeFile(dir_ / "source/tree/b.bin", bigData(Failing::File));
        writeFile(dir_ / "source/tree/c.txt", kSmall);
    }

    // The old archive, for start; empty for none.
    Bytes writeStart(Start start) const
    {
        removeTree(archive());
        if (start == Start::Nothing)
            return Bytes();
        {
            Zipper zipper(U(archive()), U(""), false);
            EXPECT_TRUE(zipper.AddBufferToZip(U("old.txt"), kOld, Zipper::DefaultCompression));
        }
        return readFile(archive());
    }

    // The add that does not fit; false as it should be.
    bool addFailing(Zipper& zipper, Failing failing, const Bytes& big) const
    {
        switch (failing) {
            case Failing::File:
            case Failing::SlicedFile:
                return zipper.AddFileToZip(U(dir_ / "source/big.bin"), false);
            case Failing::Buffer:
            case Failing::SlicedBuffer:
                return zipper.AddBufferToZip(U("big.bin"), big, Zipper::DefaultCompression);
            case Failing::StoredBuffer:
                return zipper.AddBufferToZip(U("big.bin"), big, Zipper::NoCompression);
            case Failing::Tree:
                return zipper.AddFileorFolderToZip(U(dir_ / "source/tree"), false);
        }
        return true;
    }

    // The entries the archive holds once closed after the whole sequence.
    std::map<std::string, Bytes> expected(Start start, Failing failing) const
    {
        std::map<std::string, Bytes> entries = {{"first.txt", kFirst}, {"after.txt", kAfter}};
        if (start == Start::Append)
            entries["old.txt"] = kOld;
        if (failing == Failing::Tree) {
            entries["a.txt"] = kSmall;
            entries["c.txt"] = kSmall;
        }
        return entries;
    }

private:
    const TempDir& dir_;
    std::string folder_;
};

// A step of the sequence that went wrong, as the child's exit code.
enum Step : int {
    kDone = 0,
    kOpened = 10,
    kFirstAdded,
    kFailingAddFailed,
    kFailingAddTold,
    kSecondFailingAdd,
    kAfterAdded,
    kClosed,
};

// Adds first.txt, the add that does not fit, a buffer that does not fit
// either, after.txt, and closes: the first step that did not go as it
// should.
int runSequence(const FullDisk& disk, Start start, Failing failing, int systemError)
{
    const Bytes big = bigData(failing);
    Zipper zipper(U(disk.archive()), U(""), start == Start::Append);
    if (!zipper.IsOpen())
        return kOpened;
    if (!zipper.AddBufferToZip(U("first.txt"), kFirst, Zipper::DefaultCompression))
        return kFirstAdded;
    if (disk.addFailing(zipper, failing, big))
        return kFailingAddFailed;
    if (zipper.LastError().code != ErrorCode::DiskFull || zipper.LastError().systemError != systemError)
        return kFailingAddTold;
    // One more that does not fit fails for its own reason too.
    if (zipper.AddBufferToZip(U("big2.bin"), big.data(), 2 * kMiB, Zipper::NoCompression) ||
        zipper.LastError().code != ErrorCode::DiskFull)
        return kSecondFailingAdd;
    if (!zipper.AddBufferToZip(U("after.txt"), kAfter, Zipper::DefaultCompression))
        return kAfterAdded;
    return zipper.CloseZip() ? kDone : kClosed;
}

void expectArchiveHolds(const std::string& archive, const std::map<std::string, Bytes>& expected)
{
    const ZipArchiveRecord record = parseZip(readFile(archive));
    ASSERT_TRUE(record.ok) << record.error;
    std::map<std::string, Bytes> found;
    for (const ZipEntryRecord& entry : record.entries)
        found[entry.name] = inflateEntry(entry);
    EXPECT_EQ(found, expected);
    if (haveProgram("unzip")) {
        std::string output;
        EXPECT_EQ(runCommand("unzip -t " + shellQuote(archive), &output), 0) << output;
    }
    std::string output;
    const std::string script =
        "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); sys.exit(0 if z.testzip() is None else 1)";
    EXPECT_EQ(runCommand(python() + " -c " + shellQuote(script) + " " + shellQuote(archive), &output), 0)
        << output;
}

std::string caseName(Failing failing, Start start)
{
    return std::string(nameOf(failing)) + "_" + nameOf(start);
}

class FileSizeLimit : public ::testing::TestWithParam<std::tuple<Failing, Start>> {};

TEST_P(FileSizeLimit, CostsOnlyTheEntryThatDidNotFit)
{
    if (underValgrind() && isSliced(std::get<0>(GetParam())))
        GTEST_SKIP() << "megabytes deflated take minutes under valgrind; the sanitizer build runs this";
    const Failing failing = std::get<0>(GetParam());
    const Start start = std::get<1>(GetParam());
    TempDir dir;
    const FullDisk disk(dir, dir / "archive");
    disk.writeSources(failing);
    const Bytes old = disk.writeStart(start);
    // Room for the old archive, its copy and the small entries, not for
    // the big one.
    ChildLimits limits;
    limits.fileSizeLimit = old.size() + kMiB;
    EXPECT_EQ(runInChild(limits, [&] { return runSequence(disk, start, failing, EFBIG); }), kDone);
    expectArchiveHolds(disk.archive(), disk.expected(start, failing));
    EXPECT_EQ(leftovers(dir / "archive", {"a.zip"}), std::vector<std::string>{});
}

// With room for the first entry but not for the directory, the close fails
// after the add that did not fit: what was at the path stays byte for byte.
TEST_P(FileSizeLimit, AFailedCloseLeavesThePathAsItWas)
{
    if (underValgrind() && isSliced(std::get<0>(GetParam())))
        GTEST_SKIP() << "megabytes deflated take minutes under valgrind; the sanitizer build runs this";
    const Failing failing = std::get<0>(GetParam());
    const Start start = std::get<1>(GetParam());
    TempDir dir;
    const FullDisk disk(dir, dir / "archive");
    disk.writeSources(failing);
    // The archive of the first entry alone, to learn where its directory ends.
    disk.writeStart(start);
    {
        Zipper zipper(U(disk.archive()), U(""), start == Start::Append);
        ASSERT_TRUE(zipper.AddBufferToZip(U("first.txt"), kFirst, Zipper::DefaultCompression));
        ASSERT_TRUE(zipper.CloseZip());
    }
    const std::uint64_t withFirst = readFile(disk.archive()).size();
    const Bytes old = disk.writeStart(start);

    ChildLimits limits;
    limits.fileSizeLimit = withFirst - 5;
    const int step = runInChild(limits, [&] {
        const Bytes big = bigData(failing);
        Zipper zipper(U(disk.archive()), U(""), start == Start::Append);
        if (!zipper.AddBufferToZip(U("first.txt"), kFirst, Zipper::DefaultCompression))
            return int{kFirstAdded};
        if (disk.addFailing(zipper, failing, big))
            return int{kFailingAddFailed};
        return zipper.CloseZip() || zipper.LastError().code != ErrorCode::DiskFull ? int{kClosed}
                                                                                   : int{kDone};
    });
    EXPECT_EQ(step, kDone);
    if (start == Start::Nothing) {
        EXPECT_FALSE(exists(disk.archive()));
    } else {
        EXPECT_EQ(readFile(disk.archive()), old);
    }
    EXPECT_EQ(leftovers(dir / "archive", start == Start::Nothing ? std::vector<std::string>{}
                                                                 : std::vector<std::string>{"a.zip"}),
              std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FileSizeLimit,
    ::testing::Combine(::testing::Values(Failing::File, Failing::Buffer, Failing::StoredBuffer,
                                         Failing::SlicedFile, Failing::SlicedBuffer, Failing::Tree),
                       ::testing::Values(Start::Nothing, Start::OldArchive, Start::Append)),
    [](const ::testing::TestParamInfo<std::tuple<Failing, Start>>& info) {
        return caseName(std::get<0>(info.param), std::get<1>(info.param));
    });

// A tmpfs of a few MiB mounted for the test, unmounted after it.
class SmallTmpfs {
public:
    SmallTmpfs(const std::string& folder, std::size_t bytes) : folder_(folder)
    {
        makeFolders(folder);
        const std::string options = "size=" + std::to_string(bytes);
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallTmpfs()
    {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }

    // Bytes free on it.
    std::uint64_t freeBytes() const
    {
        struct statvfs status;
        return ::statvfs(folder_.c_str(), &status) == 0
                   ? static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize
                   : 0;
    }

private:
    std::string folder_;
    bool mounted_ = false;
};

class FilledTmpfs : public ::testing::TestWithParam<Failing> {};

// The entry that fills the disk gives its space back at once: the next
// add finds the room it had before.
TEST_P(FilledTmpfs, GivesTheSpaceBackAndKeepsTheRest)
{
    const Failing failing = GetParam();
    if (underValgrind() && isSliced(failing))
        GTEST_SKIP() << "megabytes deflated take minutes under valgrind; the sanitizer build runs this";
    TempDir dir;
    const SmallTmpfs disk(dir / "disk", kMiB);
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(errno) << ")";
    const FullDisk full(dir, dir / "disk");
    full.writeSources(failing);
    const Bytes big = bigData(failing);

    Zipper zipper(U(full.archive()), U(""), false);
    ASSERT_TRUE(zipper.AddBufferToZip(U("first.txt"), kFirst, Zipper::DefaultCompression));
    const std::uint64_t room = disk.freeBytes();
    EXPECT_FALSE(full.addFailing(zipper, failing, big));
    EXPECT_EQ(zipper.LastError().code, ErrorCode::DiskFull);
    EXPECT_EQ(zipper.LastError().systemError, ENOSPC);
    // The small files of a tree take a page each.
    EXPECT_GE(disk.freeBytes() + 2 * 4096, room) << "the entry that did not fit kept its space";
    EXPECT_TRUE(zipper.AddBufferToZip(U("after.txt"), kAfter, Zipper::DefaultCompression));
    EXPECT_TRUE(zipper.CloseZip()) << zipper.LastError().message();
    expectArchiveHolds(full.archive(), full.expected(Start::Nothing, failing));
    EXPECT_EQ(leftovers(dir / "disk", {"a.zip"}), std::vector<std::string>{});
}

// Fills what is left of the file system below path with a file there;
// its size.
off_t fillUp(const std::string& path)
{
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const Bytes page(4096, 1);
    off_t size = 0;
    while (file >= 0 && ::write(file, page.data(), page.size()) == static_cast<ssize_t>(page.size()))
        size += static_cast<off_t>(page.size());
    if (file >= 0)
        ::close(file);
    return size;
}

// The files of a tree that no longer fit each leave minizip a record for
// its directory, dropped once closed: none of them needs room on the disk.
TEST(FilledTmpfsTree, NeedsNoRoomForTheFilesThatDidNotFit)
{
    TempDir dir;
    const SmallTmpfs disk(dir / "disk", kMiB);
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(errno) << ")";
    makeFolders(dir / "tree");
    // Long names: their 60 records are about 18 KB.
    for (int i = 0; i < 60; ++i)
        writeFile(dir / ("tree/" + std::string(240, 'f') + std::to_string(1000 + i)), kSmall);
    const Bytes first = pseudoRandomBytes(4000, 3);
    const std::string archive = dir / "disk/a.zip";
    Zipper zipper(U(archive), U(""), false);
    ASSERT_TRUE(zipper.AddBufferToZip(U("first.bin"), first, Zipper::NoCompression));
    const std::string filler = dir / "disk/filler";
    const off_t filled = fillUp(filler);
    EXPECT_FALSE(zipper.AddFileorFolderToZip(U(dir / "tree"), false));
    EXPECT_EQ(zipper.LastError().code, ErrorCode::DiskFull);
    // A page for the directory of first.bin, not five for the records.
    ASSERT_EQ(::truncate(filler.c_str(), filled - 4096), 0);
    EXPECT_TRUE(zipper.CloseZip()) << zipper.LastError().message();
    expectArchiveHolds(archive, {{"first.bin", first}});
    EXPECT_EQ(leftovers(dir / "disk", {"a.zip", "filler"}), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Rows, FilledTmpfs,
                         ::testing::Values(Failing::File, Failing::Buffer, Failing::StoredBuffer,
                                           Failing::SlicedFile, Failing::SlicedBuffer, Failing::Tree),
                         [](const ::testing::TestParamInfo<Failing>& info) { return nameOf(info.param); });

}  // namespace
