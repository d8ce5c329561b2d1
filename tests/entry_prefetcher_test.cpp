// The worker threads that read and compress a tree's files ahead of the
// writer: each file comes back as zlib inflates it, with its CRC-32 and
// status; what cannot be prepared comes back as nothing; memory stays within
// the budget without the workers stopping each other; and the writer may
// stop at any point.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <zip/write/text_attribute.h>
#include <zip/io/file_state.h>
#include <zip/write/entry_prefetcher.h>
#include <zip/format/whole_entry.h>

#include "support/file_tree.h"
#include "support/test_support.h"
#include "support/zlib_control.h"

using namespace kestova_test;
using orvel::zip::detail::EntryPrefetcher;
using orvel::zip::detail::kPrefetchBudget;
using orvel::zip::detail::kWholeEntryLimit;
using orvel::zip::detail::PrefetchedEntry;
using orvel::zip::detail::sameFileState;

namespace {

constexpr int kDefaultLevel = -1;  // zlib's Z_DEFAULT_COMPRESSION

struct StatusOf {
    struct stat status;
    explicit StatusOf(const std::string& path) { EXPECT_EQ(::stat(path.c_str(), &status), 0) << path; }
};

// What the writer gets for one path.
struct Expected {
    std::string name;  // below the fixture folder; "" for a skipped path
    bool prepared;
    Bytes contents;
};

class PrefetcherTest : public ::testing::TestWithParam<unsigned> {
protected:
    // A tree of everything a tree may hold; contents megabytes long only
    // outside valgrind, where compressing them takes minutes.
    std::vector<Expected> makeFiles()
    {
        std::vector<Expected> files = {
            {"empty", true, {}},
            {"text.txt", true, textBytes(std::string(30000, 'x') + "the end")},
            {"random.bin", true, pseudoRandomBytes(200000, 7)},
            {"folder", false, {}},
            {"missing", false, {}},
            {"", false, {}},
            {"fifo", false, {}},
        };
        if (!underValgrind()) {
            files.push_back({"at-the-limit.bin", true, pseudoRandomBytes(kWholeEntryLimit, 8, 16)});
            files.push_back({"past-the-limit.bin", false, pseudoRandomBytes(kWholeEntryLimit + 1, 9, 16)});
        }
        for (const Expected& file : files) {
            if (file.name == "folder")
                makeFolders(dir / file.name);
            else if (file.name == "fifo")
                EXPECT_EQ(::mkfifo((dir / file.name).c_str(), 0600), 0);
            else if (!file.name.empty() && file.name != "missing")
                writeFile(dir / file.name, file.contents);
        }
        return files;
    }

    std::string pathOf(const Expected& file) const { return file.name.empty() ? "" : dir / file.name; }

    TempDir dir;
};

TEST_P(PrefetcherTest, EachFileComesBackAsItsOwnDeflateOrNotAtAll)
{
    const std::vector<Expected> files = makeFiles();
    std::vector<std::string> paths;
    for (const Expected& file : files)
        paths.push_back(pathOf(file));
    EntryPrefetcher prefetcher(paths, kDefaultLevel, GetParam());

    for (const Expected& file : files) {
        SCOPED_TRACE(file.name);
        const std::unique_ptr<PrefetchedEntry> taken = prefetcher.take(pathOf(file));
        ASSERT_EQ(taken != nullptr, file.prepared);
        if (taken) {
            const auto& entry = taken->entry;
            const Bytes compressed(entry.data, entry.data + entry.size);
            EXPECT_EQ(controlInflateRaw(compressed, file.contents.size() + 1), file.contents);
            EXPECT_EQ(entry.count, file.contents.size());
            EXPECT_EQ(entry.crc, crcOf(file.contents));
            EXPECT_EQ(entry.text, orvel::zip::detail::deflateMarksAsText(
                                      file.contents.data(), file.contents.size(), kDefaultLevel));
            EXPECT_TRUE(sameFileState(taken->status, StatusOf(pathOf(file)).status));
        }
        prefetcher.advance();
    }
    EXPECT_LE(prefetcher.peakHeld(), kPrefetchBudget);
}

TEST_P(PrefetcherTest, OnlyTheWritersCurrentPathIsHandedOver)
{
    writeFile(dir / "a", "first");
    writeFile(dir / "b", "second");
    EntryPrefetcher prefetcher({dir / "a", dir / "b"}, kDefaultLevel, GetParam());
    EXPECT_EQ(prefetcher.take(dir / "b"), nullptr);  // the writer is still at a
    prefetcher.advance();                            // a, never taken, is dropped
    EXPECT_NE(prefetcher.take(dir / "b"), nullptr);
    EXPECT_EQ(prefetcher.take(dir / "b"), nullptr);  // handed over once
    prefetcher.advance();
    prefetcher.advance();  // past the end: nothing happens
    EXPECT_EQ(prefetcher.take(dir / "b"), nullptr);
}

// Files each taking more than half the budget: one at a time is held, and
// the workers neither exceed the budget nor wait on each other for ever.
TEST_P(PrefetcherTest, MemoryStaysWithinTheBudget)
{
    const std::size_t size = kPrefetchBudget / 5;  // the file and its compressed form: about 2/5
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
        paths.push_back(dir / ("part" + std::to_string(i)));
        writeFile(paths.back(), Bytes(i % 2 == 0 ? size : 100, static_cast<unsigned char>(i)));
    }
    EntryPrefetcher prefetcher(paths, kDefaultLevel, GetParam());
    for (const std::string& path : paths) {
        EXPECT_NE(prefetcher.take(path), nullptr) << path;
        prefetcher.advance();
    }
    EXPECT_LE(prefetcher.peakHeld(), kPrefetchBudget);
}

TEST_P(PrefetcherTest, AWriterThatStopsEarlyLeavesNoWorkerBehind)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i) {
        paths.push_back(dir / ("file" + std::to_string(i)));
        writeFile(paths.back(), pseudoRandomBytes(20000, static_cast<std::uint32_t>(i)));
    }
    EntryPrefetcher prefetcher(paths, kDefaultLevel, GetParam());
    EXPECT_NE(prefetcher.take(paths[0]), nullptr);
    // The destructor stops and joins the workers, whatever they are doing.
}

INSTANTIATE_TEST_SUITE_P(Workers, PrefetcherTest, ::testing::Values(1u, 2u, 4u));

// The writer stores a prepared file only when its own status of the path
// shows the file the worker read.
TEST(PrefetchedEntryTest, AChangedFileIsNoLongerTheOneRead)
{
    TempDir dir;
    const std::string path = dir / "file";
    writeFile(path, "contents");
    EntryPrefetcher prefetcher({path}, kDefaultLevel, 1);
    const std::unique_ptr<PrefetchedEntry> taken = prefetcher.take(path);
    ASSERT_NE(taken, nullptr);
    EXPECT_TRUE(sameFileState(taken->status, StatusOf(path).status));

    // Same size, other bytes, and a modification time set back: the
    // change time still tells, once the clock has moved on from the first
    // write (file times advance by the kernel's tick).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    writeFile(path, "CONTENTS");
    const struct timespec times[2] = {taken->status.st_atim, taken->status.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat later = StatusOf(path).status;
    EXPECT_FALSE(sameFileState(taken->status, later));
    later.st_ctim = taken->status.st_ctim;
    EXPECT_TRUE(sameFileState(taken->status, later));

    // Another size, another file in the same place.
    struct stat other = taken->status;
    other.st_size += 1;
    EXPECT_FALSE(sameFileState(taken->status, other));
    other = taken->status;
    other.st_ino += 1;
    EXPECT_FALSE(sameFileState(taken->status, other));
    other = taken->status;
    other.st_mtim.tv_nsec += 1;
    EXPECT_FALSE(sameFileState(taken->status, other));
}

// A file below a path longer than the system opens in one call is read all
// the same, through the folders on its way.
TEST(PrefetchedEntryTest, AFilePastThePathLimitIsPrepared)
{
    TempDir dir;
    const auto files = makeDeepTree(dir.path(), 25, 200);
    ASSERT_EQ(files.size(), 25u);
    const std::string path = dir / files.back().first;
    ASSERT_GT(path.size(), static_cast<std::size_t>(PATH_MAX));
    EntryPrefetcher prefetcher({path}, kDefaultLevel, 1);
    const std::unique_ptr<PrefetchedEntry> taken = prefetcher.take(path);
    ASSERT_NE(taken, nullptr);
    const Bytes compressed(taken->entry.data, taken->entry.data + taken->entry.size);
    EXPECT_EQ(controlInflateRaw(compressed, 100), textBytes(files.back().second));
}

}  // namespace
