// Creating an archive never costs the file already at its path until the
// new archive is whole: it is written beside the path and renamed over it
// at CloseZip. Until then, after a full disk, and after a kill, the old
// archive (or the absence of one) stays; a failure leaves no file behind,
// and a kill leaves at most one named as temporaries are. A new archive has
// the mode fopen gives; one that replaces a file keeps that file's mode.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <zip/zip.h>

#include "support/child_process.h"
#include "support/file_tree.h"
#include "support/test_support.h"

namespace {

using namespace kestova_test;
using orvel::zip::UnZipper;
using orvel::zip::Zipper;

const Bytes kOld = textBytes("the old archive's entry, which must survive any failed creation\n");

// True when name is what the library calls its temporaries: ".kestova-"
// and six characters.
bool isTemporaryName(const std::string& name)
{
    return name.size() == 15 && name.compare(0, 9, ".kestova-") == 0;
}

class ReplaceTest : public ::testing::Test {
protected:
    std::string archive() const { return dir_ / "a.zip"; }

    // An archive of the library's own with one entry, at the path.
    Bytes writeOld()
    {
        {
            Zipper zipper(U(archive()), U(""), false);
            EXPECT_TRUE(zipper.AddBufferToZip(U("old.txt"), kOld, Zipper::DefaultCompression));
        }
        return readFile(archive());
    }

    TempDir dir_;
};

// While the new archive is being written the path still holds what it held:
// the old archive, or nothing. CloseZip puts the new one there.
TEST_F(ReplaceTest, ThePathChangesOnlyAtCloseZip)
{
    for (const bool oldArchive : {false, true}) {
        SCOPED_TRACE(oldArchive ? "over an old archive" : "no file at the path");
        removeTree(archive());
        const Bytes old = oldArchive ? writeOld() : Bytes();
        Zipper zipper(U(archive()), U(""), false);
        ASSERT_TRUE(zipper.IsOpen());
        ASSERT_TRUE(zipper.AddBufferToZip(U("new.txt"), textBytes("new"), Zipper::DefaultCompression));
        EXPECT_EQ(exists(archive()), oldArchive);
        if (oldArchive) {
            EXPECT_EQ(readFile(archive()), old);
        }
        ASSERT_TRUE(zipper.CloseZip());
        EXPECT_EQ(entryNames(archive()), std::vector<std::string>{"new.txt"});
        EXPECT_EQ(leftovers(dir_.path(), {"a.zip"}), std::vector<std::string>{});
    }
}

// The disk fills at any point of the new archive: in its first entry's
// data, in its directory, in its end record. A close that fails leaves the
// old archive's bytes (or no file), and the new file is gone; an entry that
// did not fit is taken back, and the close then gives the archive of the
// entries that did, here none.
TEST_F(ReplaceTest, AFullDiskLeavesTheOldArchiveOrTheEntriesThatFit)
{
    const Bytes big = pseudoRandomBytes(60000, 5);
    // The child's exit code: 2 when the add succeeded, plus 1 when the close did.
    auto createBig = [&] {
        Zipper zipper(U(archive()), U(""), false);
        const bool added = zipper.AddBufferToZip(U("big.bin"), big, Zipper::NoCompression);
        const bool closed = zipper.CloseZip();
        return (added ? 2 : 0) + (closed ? 1 : 0);
    };
    ASSERT_EQ(createBig(), 3);
    const std::uint64_t size = readFile(archive()).size();
    ASSERT_GT(size, 60000u);
    struct Row {
        std::uint64_t room;
        int outcome;
    };
    // No room for an empty archive; for it but not the entry; for the entry
    // but not its directory or end record.
    for (const Row row :
         {Row{1, 0}, Row{100, 1}, Row{30000, 1}, Row{size - 100, 1}, Row{size - 10, 2}, Row{size - 1, 2}}) {
        for (const bool oldArchive : {false, true}) {
            SCOPED_TRACE(std::string(oldArchive ? "over an old archive, room " : "no old archive, room ") +
                         std::to_string(row.room));
            removeTree(archive());
            const Bytes old = oldArchive ? writeOld() : Bytes();
            ChildLimits limits;
            limits.fileSizeLimit = row.room;
            EXPECT_EQ(runInChild(limits, createBig), row.outcome);
            if (row.outcome == 1) {
                EXPECT_EQ(entryNames(archive()), std::vector<std::string>{});
                EXPECT_EQ(leftovers(dir_.path(), {"a.zip"}), std::vector<std::string>{});
            } else if (oldArchive) {
                EXPECT_EQ(readFile(archive()), old);
                EXPECT_EQ(leftovers(dir_.path(), {"a.zip"}), std::vector<std::string>{});
            } else {
                EXPECT_EQ(leftovers(dir_.path(), {}), std::vector<std::string>{});
            }
        }
    }
}

// A process killed while it creates an archive over an old one leaves the
// old one byte for byte, or (killed after CloseZip) the new one whole:
// never a mix. What it may leave beside them is named as a temporary.
TEST_F(ReplaceTest, AKilledCreationLeavesTheOldArchiveOrTheNewOne)
{
    const Bytes big = pseudoRandomBytes(3000000, 9);
    // Killed between two entries, at a point the child reports, then at
    // delays that fall inside the large entries or after them.
    const int kBetweenEntries = -1;
    int sawOld = 0;
    for (const int delayMicroseconds : {kBetweenEntries, 0, 2000, 5000, 10000, 20000, 40000, 80000, 160000}) {
        SCOPED_TRACE(delayMicroseconds);
        removeTree(archive());
        const Bytes old = writeOld();
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            Zipper zipper(U(archive()), U(""), false);
            zipper.AddBufferToZip(U("big0"), big, Zipper::FastCompression);
            if (delayMicroseconds == kBetweenEntries) {
                // Tell the parent, then wait for the kill.
                (void)::write(ready[1], "x", 1);
                for (;;)
                    ::pause();
            }
            for (int i = 1; i < 4; ++i)
                zipper.AddBufferToZip(U("big" + std::to_string(i)), big, Zipper::FastCompression);
            zipper.CloseZip();
            ::_exit(0);
        }
        ::close(ready[1]);
        if (delayMicroseconds == kBetweenEntries) {
            char signal = 0;
            ASSERT_EQ(::read(ready[0], &signal, 1), 1);
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds));
        }
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        const Bytes after = readFile(archive());
        if (after == old) {
            ++sawOld;
        } else {
            EXPECT_NE(delayMicroseconds, kBetweenEntries) << "the old archive was changed before CloseZip";
            EXPECT_EQ(entryNames(archive()), (std::vector<std::string>{"big0", "big1", "big2", "big3"}));
            UnZipper reader(U(archive()));
            Bytes last;
            EXPECT_TRUE(reader.ExtractFileToBuffer(U("big3"), &last));
            EXPECT_EQ(last, big);
        }
        for (const std::string& extra : leftovers(dir_.path(), {"a.zip"}))
            EXPECT_TRUE(isTemporaryName(extra)) << extra;
        for (const std::string& extra : leftovers(dir_.path(), {"a.zip"}))
            removeTree(dir_ / extra);
    }
    EXPECT_GT(sawOld, 0);
}

struct ModeCase {
    const char* name;
    mode_t previousMode;  // 0: no file at the path
    mode_t umask;
    mode_t expected;
};

void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ArchiveMode : public ::testing::TestWithParam<ModeCase> {};

// A new archive has the mode fopen would give it, 0666 less the umask; one
// that replaces a file keeps that file's mode, as an append does. The
// umask is set in a child, so the test program's own stays as it was.
TEST_P(ArchiveMode, IsTheUsualModeOrThatOfTheFileReplaced)
{
    const ModeCase& c = GetParam();
    TempDir dir;
    const std::string archive = dir / "a.zip";
    if (c.previousMode != 0) {
        writeFile(archive, "previous");
        ASSERT_EQ(::chmod(archive.c_str(), c.previousMode), 0);
    }
    const int result = runInChild(ChildLimits(), [&] {
        ::umask(c.umask);
        Zipper zipper(U(archive), U(""), false);
        return zipper.AddBufferToZip(U("x.txt"), textBytes("x"), Zipper::DefaultCompression) &&
                       zipper.CloseZip()
                   ? 1
                   : 0;
    });
    ASSERT_EQ(result, 1);
    EXPECT_EQ(permissionBits(archive), c.expected);
    EXPECT_EQ(entryNames(archive), std::vector<std::string>{"x.txt"});
}

INSTANTIATE_TEST_SUITE_P(Table, ArchiveMode,
                         ::testing::Values(ModeCase{"new_umask_022", 0, 022, 0644},
                                           ModeCase{"new_umask_027", 0, 027, 0640},
                                           ModeCase{"new_umask_077", 0, 077, 0600},
                                           ModeCase{"replaces_owner_only", 0600, 022, 0600},
                                           ModeCase{"replaces_group_writable", 0664, 022, 0664},
                                           ModeCase{"replaces_executable", 0755, 077, 0755}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

// What OpenZip refuses at once, leaving the path as it was and nothing
// beside it: a folder at the path, and (for a user other than root) a file
// its owner made read-only, which writing in place would not have
// overwritten either.
TEST_F(ReplaceTest, WhatCannotBeReplacedFailsAtOpenZip)
{
    makeFolders(dir_ / "folder.zip");
    writeFile(dir_ / "folder.zip/inside", "kept");
    writeFile(dir_ / "readonly.zip", "read-only, kept");
    ASSERT_EQ(runCommand("chmod -R a+rwX " + shellQuote(dir_.path())), 0);
    ASSERT_EQ(::chmod((dir_ / "readonly.zip").c_str(), 0444), 0);
    ChildLimits limits;
    limits.dropPrivileges = true;
    const int opened = runInChild(limits, [&] {
        Zipper zipper(U(""), U(""), false);
        const bool folder = zipper.OpenZip(U(dir_ / "folder.zip"), U(""), false);
        const bool readOnly = zipper.OpenZip(U(dir_ / "readonly.zip"), U(""), false);
        return (folder ? 1 : 0) | (readOnly ? 2 : 0);
    });
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(readFile(dir_ / "folder.zip/inside"), textBytes("kept"));
    EXPECT_EQ(readFile(dir_ / "readonly.zip"), textBytes("read-only, kept"));
    EXPECT_EQ(leftovers(dir_.path(), {"folder.zip/", "folder.zip/inside", "readonly.zip"}),
              std::vector<std::string>{});
}

// A symbolic link at the path is replaced by the new archive, never written
// through, as ExtractGzippedFile replaces one (an append goes through it:
// see writer_append_test); a hard link's other name keeps the old file.
TEST_F(ReplaceTest, ALinkAtThePathIsReplaced)
{
    const Bytes target = textBytes("the link's target, not to be touched");
    for (const bool symbolic : {true, false}) {
        SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
        removeTree(archive());
        writeFile(dir_ / "target", target);
        if (symbolic)
            ASSERT_EQ(::symlink("target", archive().c_str()), 0);
        else
            ASSERT_EQ(::link((dir_ / "target").c_str(), archive().c_str()), 0);
        {
            Zipper zipper(U(archive()), U(""), false);
            ASSERT_TRUE(zipper.AddBufferToZip(U("new.txt"), textBytes("new"), Zipper::DefaultCompression));
            ASSERT_TRUE(zipper.CloseZip());
        }
        struct stat status;
        ASSERT_EQ(::lstat(archive().c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_nlink, 1u);
        EXPECT_EQ(entryNames(archive()), std::vector<std::string>{"new.txt"});
        EXPECT_EQ(readFile(dir_ / "target"), target);
    }
}

// A FIFO at the path has no contents to keep and must never become a
// regular file: it is written in place. Its read end is held open here,
// without blocking, so that the writer's open does not wait.
TEST_F(ReplaceTest, AFifoAtThePathIsWrittenInPlace)
{
    const std::string fifo = dir_ / "fifo.zip";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    {
        // Seeks fail on a FIFO: what minizip makes of that does not matter.
        Zipper zipper(U(fifo), U(""), false);
        zipper.AddBufferToZip(U("x.txt"), textBytes("x"), Zipper::NoCompression);
        zipper.CloseZip();
    }
    ::close(reader);
    struct stat status;
    ASSERT_EQ(::lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_EQ(leftovers(dir_.path(), {"fifo.zip"}), std::vector<std::string>{});
}

}  // namespace
