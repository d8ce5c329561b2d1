// Appending must never cost the entries an archive already has: a damaged
// archive is refused before anything is written, a failed or interrupted
// append leaves the archive as it was, and a second appender waits its
// turn by failing. Archives of 65,535 entries or more get the ZIP64 end
// records that mark their count, so that other readers take them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <zip/zip.h>

#include "support/child_process.h"
#include "support/file_tree.h"
#include "support/test_support.h"
#include "support/zip_builder.h"

namespace {

using namespace kestova_test;
using orvel::zip::UnZipper;
using orvel::zip::Zipper;

const Bytes kFirst = textBytes("the first entry, which every append must keep\n");
const Bytes kSecond = textBytes("the second entry\n");

// Every name in the archive with its bytes, read by the library.
std::vector<std::pair<std::string, Bytes>> contentsOf(const std::string& archive)
{
    std::vector<std::pair<std::string, Bytes>> contents;
    UnZipper reader(U(archive));
    for (const std::string& name : entryNames(archive)) {
        Bytes bytes;
        EXPECT_TRUE(reader.ExtractFileToBuffer(U(name), &bytes)) << name;
        contents.emplace_back(name, bytes);
    }
    return contents;
}

class AppendTest : public ::testing::Test {
protected:
    std::string archive() const { return dir_ / "a.zip"; }

    // An archive of the library's own with two entries.
    Bytes writeOriginal()
    {
        {
            Zipper zipper(U(archive()), U(""), false);
            EXPECT_TRUE(zipper.AddBufferToZip(U("first.txt"), kFirst, Zipper::DefaultCompression));
            EXPECT_TRUE(zipper.AddBufferToZip(U("second.txt"), kSecond, Zipper::NoCompression));
        }
        return readFile(archive());
    }

    TempDir dir_;
};

// An archive whose end is damaged or whose directory does not hold what it
// claims: minizip 1.1 takes bytes missing at the end of the file for zeros
// and appends to what it makes of them. Refused before anything is written.
TEST_F(AppendTest, ADamagedArchiveIsRefusedAndLeftAsItWas)
{
    const Bytes original = writeOriginal();
    const std::size_t end = original.size() - 22;  // where the end record starts
    const struct {
        const char* what;
        std::function<Bytes()> damage;
    } cases[] = {
        {"end record cut to 4 bytes", [&] { return Bytes(original.begin(), original.begin() + end + 4); }},
        {"end record cut to 8 bytes", [&] { return Bytes(original.begin(), original.begin() + end + 8); }},
        {"end record cut to 12 bytes", [&] { return Bytes(original.begin(), original.begin() + end + 12); }},
        {"end record cut to 15 bytes", [&] { return Bytes(original.begin(), original.begin() + end + 15); }},
        {"end record cut to 16 bytes", [&] { return Bytes(original.begin(), original.begin() + end + 16); }},
        {"end record cut to 21 bytes", [&] { return Bytes(original.begin(), original.begin() + end + 21); }},
        {"comment longer than the bytes after it",
         [&] {
             Bytes damaged = original;
             damaged[end + 20] = 5;
             return damaged;
         }},
        {"bytes after the end record that no comment covers",
         [&] {
             Bytes damaged = original;
             damaged.push_back('x');
             return damaged;
         }},
        {"a second disk",
         [&] {
             Bytes damaged = original;
             damaged[end + 4] = 1;  // this disk's number
             return damaged;
         }},
        {"one entry more than the directory holds",
         [&] {
             Bytes damaged = original;
             damaged[end + 8] = damaged[end + 10] = 3;
             return damaged;
         }},
        {"directory offset past the end record",
         [&] {
             Bytes damaged = original;
             damaged[end + 17] = 0x7F;
             return damaged;
         }},
        {"a local header offset past the end of the file",
         [&] {
             Bytes damaged = original;
             const std::size_t directory = original[end + 16] | (original[end + 17] << 8);
             damaged[directory + 42 + 3] = 0x40;  // the first record's local header offset
             return damaged;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes damaged = c.damage();
        writeFile(archive(), damaged);
        Zipper zipper(U(archive()), U(""), true);
        EXPECT_FALSE(zipper.OpenZip(U(archive()), U(""), true));
        EXPECT_TRUE(
            zipper.AddBufferToZip(U("new.txt"), kSecond, Zipper::DefaultCompression));  // nothing open
        EXPECT_TRUE(zipper.CloseZip());
        EXPECT_EQ(readFile(archive()), damaged);
        EXPECT_EQ(leftovers(dir_.path(), {"a.zip"}), std::vector<std::string>{});
    }
}

// The disk fills at any point of an append: in the new entry's data, in the
// new directory, in the end records. The append fails and the archive
// keeps its bytes; no copy is left behind.
TEST_F(AppendTest, AFullDiskLeavesTheArchiveAsItWas)
{
    const Bytes original = writeOriginal();
    const Bytes big = pseudoRandomBytes(60000, 5);
    auto appendBig = [&] {
        Zipper zipper(U(archive()), U(""), true);
        const bool added = zipper.AddBufferToZip(U("big.bin"), big, Zipper::NoCompression);
        const bool closed = zipper.CloseZip();
        return added && closed ? 1 : 0;
    };
    // How much the archive grows when the append succeeds.
    ASSERT_EQ(appendBig(), 1);
    const std::uint64_t growth = readFile(archive()).size() - original.size();
    ASSERT_GT(growth, 60000u);
    // In the new data, in the new directory, in the end record, one byte short.
    for (const std::uint64_t room : {std::uint64_t{1}, std::uint64_t{100}, std::uint64_t{30000}, growth - 100,
                                     growth - 10, growth - 1}) {
        SCOPED_TRACE(room);
        writeFile(archive(), original);
        ChildLimits limits;
        limits.fileSizeLimit = original.size() + room;
        const int result = runInChild(limits, appendBig);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(readFile(archive()), original);
        EXPECT_EQ(leftovers(dir_.path(), {"a.zip"}), std::vector<std::string>{});
    }
}

// A process killed at any point of an append leaves the old archive or the
// new one: never neither, never a mix.
TEST_F(AppendTest, AKilledAppendLeavesTheOldArchiveOrTheNewOne)
{
    const Bytes original = writeOriginal();
    const auto before = contentsOf(archive());
    const Bytes big = pseudoRandomBytes(3000000, 9);
    int sawOld = 0;
    int sawNew = 0;
    for (const int delayMicroseconds : {0, 2000, 5000, 10000, 20000, 40000, 80000, 160000}) {
        SCOPED_TRACE(delayMicroseconds);
        writeFile(archive(), original);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Zipper zipper(U(archive()), U(""), true);
            for (int i = 0; i < 4; ++i)
                zipper.AddBufferToZip(U("big" + std::to_string(i)), big, Zipper::FastCompression);
            zipper.CloseZip();
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (readFile(archive()) == original) {
            ++sawOld;
            continue;
        }
        ++sawNew;
        auto after = contentsOf(archive());
        ASSERT_EQ(after.size(), before.size() + 4);
        after.resize(before.size());
        EXPECT_EQ(after, before);
    }
    EXPECT_GT(sawOld, 0);
}

// The archive keeps its mode: the copy an append writes replaces it.
TEST_F(AppendTest, TheArchiveKeepsItsMode)
{
    writeOriginal();
    ASSERT_EQ(::chmod(archive().c_str(), 0640), 0);
    {
        Zipper zipper(U(archive()), U(""), true);
        ASSERT_TRUE(zipper.AddBufferToZip(U("third.txt"), kSecond, Zipper::DefaultCompression));
        ASSERT_TRUE(zipper.CloseZip());
    }
    struct stat status;
    ASSERT_EQ(::stat(archive().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(entryNames(archive()), (std::vector<std::string>{"first.txt", "second.txt", "third.txt"}));
}

// Through a symbolic link at the path (to a link, in another folder), the
// archive the link names gets the entry and the link stays a link, as
// Info-ZIP and Python append; unzip -t judges the archive.
TEST_F(AppendTest, AnAppendThroughALinkUpdatesTheArchiveItNames)
{
    writeOriginal();
    makeFolders(dir_ / "links");
    ASSERT_EQ(::symlink("../a.zip", (dir_ / "links/middle.zip").c_str()), 0);
    ASSERT_EQ(::symlink("middle.zip", (dir_ / "links/link.zip").c_str()), 0);
    {
        Zipper zipper(U(""), U(""), false);
        ASSERT_TRUE(zipper.OpenZip(U(dir_ / "links/link.zip"), U(""), true)) << zipper.LastError().message();
        ASSERT_TRUE(zipper.AddBufferToZip(U("third.txt"), kSecond, Zipper::DefaultCompression));
        ASSERT_TRUE(zipper.CloseZip()) << zipper.LastError().message();
    }
    for (const char* link : {"links/link.zip", "links/middle.zip"}) {
        struct stat status;
        ASSERT_EQ(::lstat((dir_ / link).c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode)) << link << " is no longer a link";
    }
    EXPECT_EQ(entryNames(archive()), (std::vector<std::string>{"first.txt", "second.txt", "third.txt"}));
    EXPECT_EQ(runCommand("unzip -tqq " + shellQuote(dir_ / "links/link.zip")), 0);
    std::string left;
    runCommand("ls -A " + shellQuote(dir_.path()) + " " + shellQuote(dir_ / "links"), &left);
    EXPECT_EQ(left.find(".kestova-"), std::string::npos) << left;
}

// One appender at a time: while one object appends, a second one, in this
// process or another, fails to open the archive; once the first is done,
// the second can append, and both entries are there.
TEST_F(AppendTest, ASecondAppenderFailsWhileTheFirstAppends)
{
    writeOriginal();
    {
        Zipper first(U(archive()), U(""), true);
        ASSERT_TRUE(first.AddBufferToZip(U("by-first.txt"), kSecond, Zipper::DefaultCompression));
        Zipper second(U(dir_ / "other.zip"), U(""), false);
        EXPECT_FALSE(second.OpenZip(U(archive()), U(""), true));
        // Another process: this program again, running only the probe below,
        // which is disabled so that no other run starts it. A fork would
        // share the first object's unwritten stdio buffer, which the child's
        // exit may flush into the archive's copy.
        char self[4096] = {};
        ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
        std::string output;
        EXPECT_EQ(runCommand("KESTOVA_APPEND_PROBE=" + shellQuote(archive()) + " " + shellQuote(self) +
                                 " --gtest_also_run_disabled_tests --gtest_color=no"
                                 " --gtest_filter=AppendProbe.DISABLED_AnotherProcessCannotAppend",
                             &output),
                  0)
            << output;
        // A filter that matches nothing passes too.
        EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
        ASSERT_TRUE(first.CloseZip());
    }
    {
        Zipper second(U(archive()), U(""), true);
        ASSERT_TRUE(second.AddBufferToZip(U("by-second.txt"), kSecond, Zipper::DefaultCompression));
    }
    EXPECT_EQ(entryNames(archive()),
              (std::vector<std::string>{"first.txt", "second.txt", "by-first.txt", "by-second.txt"}));
}

// Run by the test above in a process of its own, by name: opening the
// archive it names for appending must fail while that test's first object
// appends.
TEST(AppendProbe, DISABLED_AnotherProcessCannotAppend)
{
    const char* archive = std::getenv("KESTOVA_APPEND_PROBE");
    ASSERT_NE(archive, nullptr) << "run by AppendTest.ASecondAppenderFailsWhileTheFirstAppends";
    TempDir dir;
    Zipper probe(U(dir / "probe.zip"), U(""), false);
    EXPECT_FALSE(probe.OpenZip(U(archive), U(""), true));
}

// 65,535 entries and more: minizip writes the count 0xFFFF, which means
// "see the ZIP64 end record", but writes no such record. The library adds
// it, so that Info-ZIP's unzip and Python read the archive whole.
TEST_F(AppendTest, ManyEntriesGetZip64EndRecords)
{
    if (underValgrind())
        GTEST_SKIP() << "too slow under valgrind";
    const Bytes tiny = textBytes("x");
    for (const int count : {65534, 65535, 66000}) {
        SCOPED_TRACE(count);
        const std::string path = dir_ / ("many-" + std::to_string(count) + ".zip");
        {
            Zipper zipper(U(path), U(""), false);
            for (int i = 0; i < count; ++i)
                ASSERT_TRUE(zipper.AddBufferToZip(U("e" + std::to_string(i)), tiny, Zipper::NoCompression));
            ASSERT_TRUE(zipper.CloseZip());
        }
        const Bytes bytes = readFile(path);
        const bool hasLocator = bytes.size() > 42 && bytes[bytes.size() - 42] == 'P' &&
                                bytes[bytes.size() - 41] == 'K' && bytes[bytes.size() - 40] == 6 &&
                                bytes[bytes.size() - 39] == 7;
        EXPECT_EQ(hasLocator, count >= 65535);
        std::string output;
        EXPECT_EQ(
            runCommand(python() +
                           " -c 'import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))' " +
                           shellQuote(path),
                       &output),
            0);
        EXPECT_EQ(output, std::to_string(count) + "\n");
        if (haveProgram("unzip")) {
            EXPECT_EQ(runCommand("unzip -tqq " + shellQuote(path)), 0);
        }
        TempDir out;
        EXPECT_EQ(UnZipper::UnZip(U(path), U(out.path())), count);
    }
}

// Appending to a valid ZIP64 archive of 70,000 entries (Python's) keeps it
// valid: the ZIP64 end records come back with the new count.
TEST_F(AppendTest, AppendingKeepsZip64EndRecords)
{
    if (underValgrind())
        GTEST_SKIP() << "too slow under valgrind";
    const std::string path = dir_ / "python.zip";
    ASSERT_EQ(runCommand(python() +
                         " -c 'import sys, zipfile\n"
                         "with zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
                         "    for i in range(70000): z.writestr(\"p%d\" % i, b\"y\")' " +
                         shellQuote(path)),
              0);
    {
        Zipper zipper(U(path), U(""), true);
        ASSERT_TRUE(zipper.AddBufferToZip(U("appended.txt"), kSecond, Zipper::DefaultCompression));
        ASSERT_TRUE(zipper.CloseZip());
    }
    std::string output;
    EXPECT_EQ(runCommand(python() +
                             " -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                             "print(len(z.namelist()), z.read(\"appended.txt\").decode(), end=\"\")' " +
                             shellQuote(path),
                         &output),
              0);
    EXPECT_EQ(output, "70001 the second entry\n");
    if (haveProgram("unzip")) {
        EXPECT_EQ(runCommand("unzip -tqq " + shellQuote(path)), 0);
    }
}

}  // namespace
