// Every entry's date is a valid MS-DOS date. Such a date holds 1980-01-01
// 00:00:00 to 2107-12-31 23:59:58 (local time, seconds in steps of 2);
// minizip packs any other year into bits that readers misread, and an
// all-zero date into day 0, which Python's datetime refuses. So file times
// are clamped to that range, as Python's zipfile and Info-ZIP's zip clamp
// them, and memory buffers (which have no date), like files whose status
// cannot be read, get 1980-01-01 00:00:00, the earliest valid stamp. Each
// entry is read back three ways: its header fields by the test's parser,
// its date_time by Python's zipfile, and the time the library's own reader
// gives the extracted file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>

#include <zip/zip.h>

#include "support/file_tree.h"
#include "support/test_support.h"

using namespace kestova_test;
using orvel::zip::UnZipper;
using orvel::zip::Zipper;

namespace {

struct Stamp {
    int year, month, day, hour, minute, second;  // local time, month from 1
};

std::string text(const Stamp& s)
{
    char out[32];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", s.year, s.month, s.day, s.hour, s.minute,
                  s.second);
    return out;
}

enum class Source { File, Buffer };

struct DateCase {
    const char* label;
    Source source;
    Stamp modified;                // Source::File only
    Zipper::ZipCompression level;  // Source::Buffer only
    Stamp expected;
};

void PrintTo(const DateCase& c, std::ostream* out)
{
    *out << c.label;
}

constexpr Stamp kEarliest = {1980, 1, 1, 0, 0, 0};
constexpr Stamp kLatest = {2107, 12, 31, 23, 59, 58};
constexpr Zipper::ZipCompression kAnyLevel = Zipper::DefaultCompression;

// Sets both times of path with utimensat; false when the file system
// cannot hold the time (it then reads back as something else).
bool setTimes(const std::string& path, std::time_t when)
{
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 && modificationTime(path) == when;
}

class EntryDates : public ::testing::TestWithParam<DateCase> {
protected:
    std::string archive() const { return dir / "out.zip"; }
    TempDir dir;
};

TEST_P(EntryDates, AreValidMsDosDates)
{
    const DateCase& c = GetParam();
    const std::string source = dir / "e";
    {
        Zipper zipper(U(archive()), U(dir.path()), false);
        switch (c.source) {
            case Source::File: {
                writeFile(source, "dated");
                const Stamp& m = c.modified;
                if (!setTimes(source, localTime(m.year, m.month, m.day, m.hour, m.minute, m.second)))
                    GTEST_SKIP() << "the file system cannot hold " << text(m);
                ASSERT_TRUE(zipper.AddFileToZip(U(source), true));
                break;
            }
            case Source::Buffer:
                ASSERT_TRUE(zipper.AddBufferToZip(U("e"), textBytes("dated"), c.level));
                break;
        }
        ASSERT_TRUE(zipper.CloseZip());
    }
    const Stamp& e = c.expected;

    // The header fields, local and central alike (the parser reads the central ones).
    const ZipArchiveRecord record = parseZip(readFile(archive()));
    ASSERT_TRUE(record.ok) << record.error;
    ASSERT_EQ(record.entries.size(), 1u);
    EXPECT_EQ(record.entries[0].dosDate, ((e.year - 1980) << 9) | (e.month << 5) | e.day);
    EXPECT_EQ(record.entries[0].dosTime, (e.hour << 11) | (e.minute << 5) | (e.second / 2));

    // Python: date_time as stored, and a datetime made of it.
    if (haveProgram("python3")) {
        const std::string script =
            "import sys, zipfile, datetime\n"
            "info = zipfile.ZipFile(sys.argv[1]).infolist()[0]\n"
            "try:\n"
            "    datetime.datetime(*info.date_time)\n"
            "    verdict = 'valid'\n"
            "except ValueError:\n"
            "    verdict = 'invalid'\n"
            "print('%04d-%02d-%02d %02d:%02d:%02d' % info.date_time, verdict)\n";
        writeFile(dir / "date.py", script);
        std::string output;
        ASSERT_EQ(
            runCommand(python() + " " + shellQuote(dir / "date.py") + " " + shellQuote(archive()), &output),
            0)
            << output;
        EXPECT_EQ(output, text(e) + " valid\n");
    }

    // The library's reader: the extracted file carries the entry's date.
    const std::string out = dir / "out";
    ASSERT_TRUE(UnZipper::ExtractOneFile(U(archive()), U("e"), U(out)));
    EXPECT_EQ(modificationTime(out + "/e"), localTime(e.year, e.month, e.day, e.hour, e.minute, e.second))
        << "extracted file dated " << modificationTime(out + "/e");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EntryDates,
    ::testing::Values(
        // Before 1980: the earliest date.
        DateCase{"1970", Source::File, {1970, 1, 1, 0, 0, 0}, kAnyLevel, kEarliest},
        DateCase{"1979 last second", Source::File, {1979, 12, 31, 23, 59, 59}, kAnyLevel, kEarliest},
        // Inside the range: kept (an odd second rounds down, as the format has it).
        DateCase{"1980 first second", Source::File, {1980, 1, 1, 0, 0, 0}, kAnyLevel, kEarliest},
        DateCase{"2021 odd second", Source::File, {2021, 3, 3, 14, 5, 9}, kAnyLevel, {2021, 3, 3, 14, 5, 8}},
        DateCase{"2107 last even second", Source::File, {2107, 12, 31, 23, 59, 58}, kAnyLevel, kLatest},
        DateCase{"2107 last second", Source::File, {2107, 12, 31, 23, 59, 59}, kAnyLevel, kLatest},
        // After 2107: the latest date.
        DateCase{"2108", Source::File, {2108, 1, 1, 0, 0, 0}, kAnyLevel, kLatest},
        DateCase{"2200", Source::File, {2200, 6, 15, 12, 0, 0}, kAnyLevel, kLatest},
        // No modification time at all: the earliest date.
        DateCase{"buffer stored", Source::Buffer, {}, Zipper::NoCompression, kEarliest},
        DateCase{"buffer fast", Source::Buffer, {}, Zipper::FastCompression, kEarliest},
        DateCase{"buffer best", Source::Buffer, {}, Zipper::BestCompression, kEarliest},
        DateCase{"buffer default", Source::Buffer, {}, Zipper::DefaultCompression, kEarliest}));

// The public filetime reports the file's own time, unclamped: it is no
// entry's date, and its callers may want the real year.
TEST(FileTime, IsNotClamped)
{
    TempDir dir;
    writeFile(dir / "f", "x");
    ASSERT_TRUE(setTimes(dir / "f", localTime(1970, 1, 2, 3, 4, 5)));
    tm_zip date = {};
    ASSERT_EQ(filetime(U(dir / "f"), &date, nullptr), 1);
    EXPECT_EQ(date.tm_year, 1970u);
    EXPECT_EQ(date.tm_mon, 0u);
    EXPECT_EQ(date.tm_mday, 2u);
    EXPECT_EQ(date.tm_sec, 5u);
}

}  // namespace
