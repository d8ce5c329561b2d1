// An entry lands whole or not at all: a file that cannot be read through,
// is no regular file, or changes while it is read leaves no trace in the
// archive, which comes out byte for byte as if the add had never been made.
// A file that changes once is read again and lands as its new version.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <zip/zip.h>

#include "support/changing_file.h"
#include "support/child_process.h"
#include "support/test_support.h"

using namespace kestova_test;
using orvel::zip::Zipper;

namespace {

// Above the whole-entry limit, so that the file is deflated as a stream and
// its entry is open in the archive while the file is read.
constexpr std::size_t kStreamedSize = 10u << 20;

enum class Start { Create, Append };

// Writes an archive: with Append, one entry first and the rest appended.
// between runs after the entry "before" and must leave the archive as it
// found it; its result is returned. -1 when anything else failed.
int writeArchive(const std::string& archive, Start start, int entriesBefore,
                 const std::function<bool(Zipper&)>& between)
{
    if (start == Start::Append) {
        Zipper first(U(archive), U(""), false);
        if (!first.AddBufferToZip(U("first"), textBytes("first entry"), Zipper::DefaultCompression) ||
            !first.CloseZip())
            return -1;
    }
    Zipper zipper(U(archive), U(""), start == Start::Append);
    for (int i = 0; i < entriesBefore; ++i) {
        if (!zipper.AddBufferToZip(U("e" + std::to_string(i)), textBytes("x"), Zipper::NoCompression))
            return -1;
    }
    if (!zipper.AddBufferToZip(U("before"), pseudoRandomBytes(100000, 1, 16), Zipper::DefaultCompression))
        return -1;
    const bool result = between(zipper);
    if (!zipper.AddBufferToZip(U("after"), pseudoRandomBytes(50000, 2, 16), Zipper::DefaultCompression) ||
        !zipper.CloseZip())
        return -1;
    return result ? 1 : 0;
}

// By our own parser (which reads no ZIP64 end records) and by Info-ZIP.
void expectReadable(const std::string& archive, bool zip64 = false)
{
    if (!zip64) {
        const ZipArchiveRecord record = parseZip(readFile(archive));
        EXPECT_TRUE(record.ok) << record.error;
    }
    if (haveProgram("unzip")) {
        std::string output;
        EXPECT_EQ(runCommand("unzip -tqq " + shellQuote(archive), &output), 0) << output;
    }
}

// A file in folder, other than except, of more than size bytes: the
// archive being written, wherever the writer puts it.
bool growingFileIn(const std::string& folder, const std::string& except, off_t size)
{
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string path = folder + "/" + entry->d_name;
        struct stat status;
        if (path != except && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            status.st_size > size)
            found = true;
    }
    ::closedir(listing);
    return found;
}

// ---------------------------------------------------------------------------
// Sources that fail: each add gives false, and the archive is the one
// written without it.

struct FailingSource {
    const char* name;
    // Makes the source in folder and returns the path to add.
    std::function<std::string(const TempDir&)> make;
};

std::ostream& operator<<(std::ostream& out, const FailingSource& source)
{
    return out << source.name;
}

class FailedAdd : public ::testing::TestWithParam<std::tuple<FailingSource, Start>> {
protected:
    TempDir dir;
};

TEST_P(FailedAdd, LeavesTheArchiveAsIfNotMade)
{
    const FailingSource& source = std::get<0>(GetParam());
    const Start start = std::get<1>(GetParam());
    const std::string path = source.make(dir);
    ASSERT_FALSE(path.empty());

    const std::string reference = dir / "reference.zip";
    ASSERT_EQ(writeArchive(reference, start, 0, [](Zipper&) { return true; }), 1);
    // In a child, so that an add that blocks shows as a failure, not a hang.
    const std::string archive = dir / "archive.zip";
    const int result = runInChild({}, [&] {
        ::alarm(60);
        return writeArchive(archive, start, 0,
                            [&](Zipper& zipper) { return zipper.AddFileToZip(U(path), true); });
    });
    EXPECT_EQ(result, 0) << "the add must fail, and nothing else";
    EXPECT_EQ(readFile(archive), readFile(reference));
    expectReadable(archive);
}

const FailingSource kFailingSources[] = {
    {"missing", [](const TempDir& dir) { return dir / "missing.txt"; }},
    {"fifo without a writer",
     [](const TempDir& dir) {
         const std::string path = dir / "fifo";
         return ::mkfifo(path.c_str(), 0600) == 0 ? path : std::string();
     }},
    {"character device", [](const TempDir&) { return std::string("/dev/zero"); }},
    // A regular file whose size says 0 but which reads as text: it reads as
    // changed every time.
    {"size that lies", [](const TempDir&) { return std::string("/proc/self/status"); }},
    {"past the entry limit",
     [](const TempDir& dir) {
         const std::string path = dir / "sparse";
         writeFile(path, "");
         return ::truncate(path.c_str(), (std::int64_t{5} << 30)) == 0 ? path : std::string();
     }},
};

INSTANTIATE_TEST_SUITE_P(Sources, FailedAdd,
                         ::testing::Combine(::testing::ValuesIn(kFailingSources),
                                            ::testing::Values(Start::Create, Start::Append)));

// ---------------------------------------------------------------------------
// Files that change while they are read.

class ChangingFile : public ::testing::TestWithParam<Start> {
protected:
    TempDir dir;
};

TEST_P(ChangingFile, ThatKeepsChangingIsTakenBackAfterItsEntryWasOpened)
{
    if (underValgrind())
        GTEST_SKIP()
            << "megabytes deflated several times take minutes under valgrind; the sanitizer build runs this";
    const std::string path = dir / "big";
    writeFile(path, pseudoRandomBytes(kStreamedSize, 3));
    const std::string reference = dir / "reference.zip";
    ASSERT_EQ(writeArchive(reference, GetParam(), 0, [](Zipper&) { return true; }), 1);

    const std::string archive = dir / "archive.zip";
    int result = -1;
    {
        const KeepsChanging changing(path);
        result = writeArchive(archive, GetParam(), 0,
                              [&](Zipper& zipper) { return zipper.AddFileToZip(U(path), true); });
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(readFile(archive), readFile(reference));
    expectReadable(archive);
}

// One change made while the file is read, in one system call.
enum class Change { RewriteStart, TruncateToHalf };

class FileChangedOnce : public ::testing::TestWithParam<std::tuple<Change, Start>> {
protected:
    TempDir dir;
};

TEST_P(FileChangedOnce, LandsAsItsNewVersion)
{
    if (underValgrind())
        GTEST_SKIP()
            << "megabytes deflated several times take minutes under valgrind; the sanitizer build runs this";
    const Change change = std::get<0>(GetParam());
    const Start start = std::get<1>(GetParam());
    const std::string path = dir / "big";
    const Bytes oldVersion = pseudoRandomBytes(kStreamedSize, 4);
    writeFile(path, oldVersion);
    const Bytes newStart = pseudoRandomBytes(4096, 5);
    Bytes newVersion = oldVersion;
    if (change == Change::RewriteStart)
        std::copy(newStart.begin(), newStart.end(), newVersion.begin());
    else
        newVersion.resize(kStreamedSize / 2);
    const std::string archive = dir / "archive.zip";

    // Once the archive has grown by part of the file, its entry is open:
    // the file changes then, once.
    std::atomic<bool> done{false};
    std::thread changer([&] {
        while (!done && !growingFileIn(dir.path(), path, 1 << 20))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (done)
            return;
        if (change == Change::TruncateToHalf) {
            EXPECT_EQ(::truncate(path.c_str(), kStreamedSize / 2), 0);
            return;
        }
        const int file = ::open(path.c_str(), O_WRONLY);
        EXPECT_EQ(::pwrite(file, newStart.data(), newStart.size(), 0), 4096);
        ::close(file);
    });
    const int result =
        writeArchive(archive, start, 0, [&](Zipper& zipper) { return zipper.AddFileToZip(U(path), true); });
    done = true;
    changer.join();
    EXPECT_EQ(result, 1);
    const ZipArchiveRecord record = parseZip(readFile(archive));
    ASSERT_TRUE(record.ok) << record.error;
    EXPECT_TRUE(inflateEntry(record.entries.at(record.entries.size() - 2)) == newVersion)
        << "the entry must hold the new version";

    // The same as adding the new version, its date included, in one go.
    const std::string reference = dir / "reference.zip";
    ASSERT_EQ(
        writeArchive(reference, start, 0, [&](Zipper& zipper) { return zipper.AddFileToZip(U(path), true); }),
        1);
    EXPECT_EQ(readFile(archive), readFile(reference));
    expectReadable(archive);
}

INSTANTIATE_TEST_SUITE_P(Changes, FileChangedOnce,
                         ::testing::Combine(::testing::Values(Change::RewriteStart, Change::TruncateToHalf),
                                            ::testing::Values(Start::Create, Start::Append)));

INSTANTIATE_TEST_SUITE_P(Starts, ChangingFile, ::testing::Values(Start::Create, Start::Append));

TEST(TakenBackEntry, AmongMoreThan65535EntriesLeavesZip64EndRecordsThatCountTheRest)
{
    if (underValgrind())
        GTEST_SKIP() << "tens of thousands of entries take too long under valgrind";
    TempDir dir;
    const std::string path = dir / "big";
    writeFile(path, pseudoRandomBytes(kStreamedSize, 6));
    // 65,534 + before + after: ZIP64 end records only once the taken-back
    // entry's record is dropped again.
    constexpr int kEntriesBefore = 65534;
    const std::string reference = dir / "reference.zip";
    ASSERT_EQ(writeArchive(reference, Start::Create, kEntriesBefore, [](Zipper&) { return true; }), 1);
    const std::string archive = dir / "archive.zip";
    int result = -1;
    {
        const KeepsChanging changing(path);
        result = writeArchive(archive, Start::Create, kEntriesBefore,
                              [&](Zipper& zipper) { return zipper.AddFileToZip(U(path), true); });
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(readFile(archive), readFile(reference));
    expectReadable(archive, true);
}

TEST(ChangingTree, AFileThatKeepsChangingIsInTheArchiveWholeOrNotAtAll)
{
    if (underValgrind())
        GTEST_SKIP()
            << "megabytes deflated several times take minutes under valgrind; the sanitizer build runs this";
    // Whether the tree's workers or the writer see the file change depends
    // on the threads; whichever does, the result agrees with the archive.
    TempDir dir;
    makeFolders(dir / "tree");
    for (int i = 0; i < 20; ++i)
        writeFile(dir / ("tree/f" + std::to_string(10 + i)), pseudoRandomBytes(20000, i, 16));
    // Small enough for the tree's workers to read ahead.
    const std::string changingPath = dir / "tree/f15";
    const Bytes changingContent = pseudoRandomBytes(4u << 20, 7);
    writeFile(changingPath, changingContent);
    const std::string archive = dir / "tree.zip";
    bool result = true;
    {
        const KeepsChanging changing(changingPath);
        result = Zipper::FileorFolder(U(dir / "tree"), U(dir.path()), false, true);
    }
    const ZipArchiveRecord record = parseZip(readFile(archive));
    ASSERT_TRUE(record.ok) << record.error;
    bool changingAdded = false;
    std::size_t others = 0;
    for (const auto& entry : record.entries) {
        if (entry.name == "tree/f15")
            changingAdded = inflateEntry(entry) == changingContent;
        else if (inflateEntry(entry).size() == 20000u)
            ++others;
    }
    EXPECT_EQ(others, 19u);
    EXPECT_EQ(result, changingAdded);
    EXPECT_EQ(record.entries.size(), changingAdded ? 20u : 19u);
    expectReadable(archive);
}

}  // namespace
