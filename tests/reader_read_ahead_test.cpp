// Extraction with the workers that inflate the next entries ahead: the
// files, the count, RecordedPaths, the progress reports and LastError are
// those of extracting on one core, where no worker runs, whatever stops the
// extraction (damaged data, a local header that disagrees, a cancel, a full
// disk, sizes past the file); and nothing of an entry after the failure is
// created. The workers themselves: each entry comes back as libdeflate and
// zlib inflate it, what the whole inflate would not take comes back as
// nothing, and memory stays within the budget.
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <minizip/unzip.h>

#include <zip/format/central_directory.h>
#include <zip/format/whole_entry.h>
#include <zip/io/buffered_file.h>
#include <zip/read/entry_read_ahead.h>
#include <zip/unzattach.h>
#include <zip/zip.h>

#include "support/child_process.h"
#include "support/memory_streams.h"
#include "support/test_support.h"
#include "support/zip_builder.h"

using namespace kestova_test;
using orvel::zip::Progress;
using orvel::zip::UnZipper;
namespace detail = orvel::zip::detail;

namespace {

// More entries than the workers' ring of slots holds; the extractions that
// stop take fewer, for the time under valgrind.
constexpr std::size_t kEntries = 300;
constexpr std::size_t kStopEntries = 100;
constexpr std::size_t kMiddle = 50;

std::string nameOf(std::size_t index)
{
    return "d" + std::to_string(index % 7) + "/file" + std::to_string(index) + ".txt";
}

// Text of a few KiB that deflates as real files do, different per entry.
Bytes contentOf(std::size_t index)
{
    std::string text;
    const std::size_t lines = 10 + index % 40;
    for (std::size_t line = 0; line < lines; ++line)
        text +=
            "entry " + std::to_string(index) + " line " + std::to_string(line * 7919 % 1000) + " of text\n";
    return textBytes(text);
}

// Deflated entries, with a stored one, an empty one and a folder among them.
std::vector<BuiltEntry> manyEntries(std::size_t count = kEntries)
{
    std::vector<BuiltEntry> entries;
    for (std::size_t index = 0; index < count; ++index) {
        if (index == 40)
            entries.push_back(storedEntry(nameOf(index), contentOf(index)));
        else if (index == 41)
            entries.push_back(deflatedEntry(nameOf(index), Bytes()));
        else if (index == 42)
            entries.push_back(folderEntry("folder/"));
        else if (index == 43) {
            // A local extra field past the room a worker reads behind the name.
            entries.push_back(deflatedEntry(nameOf(index), contentOf(index)));
            entries.back().localExtra = extraBlock(0xCAFE, 600, Bytes(600, 7));
        } else
            entries.push_back(deflatedEntry(nameOf(index), contentOf(index)));
    }
    return entries;
}

// What a call to Extract did, as text to compare: its result, LastError,
// RecordedPaths and every progress report.
struct Outcome {
    std::string text;
    int childResult = -1;
};

enum class Cores { kWorkers, kOne };

// Extracts archive into destination in a child, on one core or on all the
// process may use; stopAt, when not negative, cancels at the start report
// of that entry.
Outcome extractInChild(const TempDir& dir, const std::string& archive, const std::string& destination,
                       Cores cores, const ChildLimits& limits = ChildLimits(), long stopAt = -1)
{
    const std::string record = dir / "outcome.txt";
    std::remove(record.c_str());
    Outcome outcome;
    outcome.childResult = runInChild(limits, [&] {
        if (cores == Cores::kOne) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(sched_getcpu(), &one);
            if (::sched_setaffinity(0, sizeof one, &one) != 0)
                return 2;
        }
        std::ostringstream text;
        UnZipper reader(U(archive), U(destination));
        reader.SetRecording(true);
        const std::thread::id caller = std::this_thread::get_id();
        reader.SetProgressCallback([&](const Progress& progress) {
            if (std::this_thread::get_id() != caller)
                text << "reported on another thread\n";
            text << "report " << progress.entriesDone << " " << progress.bytesDone << " "
                 << progress.current.utf8() << "\n";
            return !(stopAt >= 0 && static_cast<long>(progress.entriesDone) == stopAt);
        });
        const int extracted = reader.Extract();
        text << "extracted " << extracted << "\n";
        text << "error " << static_cast<int>(reader.LastError().code) << " " << reader.LastError().path.utf8()
             << "\n";
        for (const auto& path : reader.RecordedPaths())
            text << "recorded " << path.utf8() << "\n";
        writeFile(dir / "outcome.txt", text.str());
        return 1;
    });
    if (outcome.childResult == 1)
        outcome.text =
            std::string(reinterpret_cast<const char*>(readFile(record).data()), readFile(record).size());
    return outcome;
}

// Every file and folder below root, relative to it, sorted.
void listInto(const std::string& root, const std::string& relative, std::vector<std::string>* found)
{
    DIR* folder = ::opendir((root + "/" + relative).c_str());
    if (folder == nullptr)
        return;
    while (const dirent* item = ::readdir(folder)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = relative.empty() ? name : relative + "/" + name;
        found->push_back(path);
        listInto(root, path, found);
    }
    ::closedir(folder);
}

std::vector<std::string> listing(const std::string& root)
{
    std::vector<std::string> found;
    listInto(root, "", &found);
    std::sort(found.begin(), found.end());
    return found;
}

class ReadAheadExtraction : public ::testing::TestWithParam<Cores> {
protected:
    TempDir dir;
};

std::string coresName(const ::testing::TestParamInfo<Cores>& info)
{
    return info.param == Cores::kOne ? "OneCore" : "Workers";
}

TEST_P(ReadAheadExtraction, EveryEntryComesOutAsStored)
{
    const std::vector<BuiltEntry> entries = manyEntries();
    writeFile(dir / "a.zip", buildZip(entries));
    const Outcome outcome = extractInChild(dir, dir / "a.zip", dir / "out", GetParam());
    ASSERT_EQ(outcome.childResult, 1);
    EXPECT_NE(outcome.text.find("extracted " + std::to_string(kEntries) + "\n"), std::string::npos);
    EXPECT_NE(outcome.text.find("error 0 \n"), std::string::npos);
    for (std::size_t index = 0; index < kEntries; ++index) {
        if (index == 42)
            continue;
        ASSERT_EQ(readFile(dir / ("out/" + nameOf(index))), index == 41 ? Bytes() : contentOf(index))
            << nameOf(index);
    }
    EXPECT_TRUE(exists(dir / "out/folder"));
}

INSTANTIATE_TEST_SUITE_P(Cores, ReadAheadExtraction, ::testing::Values(Cores::kWorkers, Cores::kOne),
                         coresName);

// One way an extraction stops at entry kMiddle: how the archive is made,
// the file-size limit, the entry whose start report cancels.
struct Stop {
    const char* name;
    std::function<void(std::vector<BuiltEntry>*)> damage;
    std::uint64_t fileSizeLimit = 0;
    long cancelAt = -1;
};

void PrintTo(const Stop& stop, std::ostream* out)
{
    *out << stop.name;
}

const Stop kStops[] = {
    {"BadCrc", [](std::vector<BuiltEntry>* entries) { (*entries)[kMiddle].crc ^= 1; }},
    {"BadLocalCrc", [](std::vector<BuiltEntry>* entries) { (*entries)[kMiddle].localCrc = 1; }},
    {"LocalNameDiffers",
     [](std::vector<BuiltEntry>* entries) { (*entries)[kMiddle].localName = "other.txt"; }},
    {"LongerLocalExtra",
     [](std::vector<BuiltEntry>* entries) {
         // Past the room a worker reads beyond the name, then a size that
         // is not the data's.
         (*entries)[kMiddle].localExtra = extraBlock(0xCAFE, 600, Bytes(600, 7));
         (*entries)[kMiddle].uncompressedSize += 1;
     }},
    {"DamagedData",
     [](std::vector<BuiltEntry>* entries) {
         BuiltEntry& entry = (*entries)[kMiddle];
         entry.data[entry.data.size() / 2] ^= 0xFF;
     }},
    {"DataPastTheFile",
     [](std::vector<BuiltEntry>* entries) {
         // The last entry claims more compressed data than the file holds.
         entries->back().compressedSize = 1 << 20;
         entries->back().localCompressedSize = 1 << 20;
     }},
    {"SharedLocalHeader",
     [](std::vector<BuiltEntry>* entries) { (*entries)[kMiddle].sharesLocalHeaderOf = kMiddle - 1; }},
    {"OverlapsTheNext",
     [](std::vector<BuiltEntry>* entries) {
         // The data claims to run into the next local header.
         BuiltEntry& entry = (*entries)[kMiddle];
         entry.compressedSize += 40;
         entry.localCompressedSize = entry.compressedSize;
     }},
    {"FullDisk",
     [](std::vector<BuiltEntry>* entries) {
         (*entries)[kMiddle] = deflatedEntry(nameOf(kMiddle), pseudoRandomBytes(64 * 1024, 5));
     },
     32 * 1024},
    {"Cancel", [](std::vector<BuiltEntry>*) {}, 0, static_cast<long>(kMiddle)},
};

class ReadAheadStops : public ::testing::TestWithParam<Stop> {
protected:
    TempDir dir;
};

// Entries of the middle one and after it: none may exist.
void expectNothingFrom(const std::string& destination, std::size_t first, bool cancelled)
{
    for (std::size_t index = first; index < kStopEntries; ++index) {
        if (index == 42)
            continue;
        if (index == first && !cancelled)
            continue;  // a failed entry may leave what it wrote beside its name, as ever
        ASSERT_FALSE(exists(destination + "/" + nameOf(index))) << nameOf(index);
    }
}

TEST_P(ReadAheadStops, AtTheSameEntryAsOnOneCore)
{
    const Stop& stop = GetParam();
    std::vector<BuiltEntry> entries = manyEntries(kStopEntries);
    stop.damage(&entries);
    writeFile(dir / "a.zip", buildZip(entries));
    ChildLimits limits;
    limits.fileSizeLimit = stop.fileSizeLimit;

    const Outcome workers =
        extractInChild(dir, dir / "a.zip", dir / "workers", Cores::kWorkers, limits, stop.cancelAt);
    const Outcome one = extractInChild(dir, dir / "a.zip", dir / "one", Cores::kOne, limits, stop.cancelAt);
    ASSERT_EQ(workers.childResult, 1);
    ASSERT_EQ(one.childResult, 1);
    EXPECT_NE(workers.text.find("extracted 0\n"), std::string::npos);
    EXPECT_EQ(workers.text.find("error 0 "), std::string::npos);

    // The same text but for the destination's name.
    std::string expected = one.text;
    for (std::size_t at; (at = expected.find(dir / "one")) != std::string::npos;)
        expected.replace(at, (dir / "one").size(), dir / "workers");
    EXPECT_EQ(workers.text, expected);
    EXPECT_EQ(listing(dir / "workers"), listing(dir / "one"));
    const bool last = std::string(stop.name) == "DataPastTheFile";
    expectNothingFrom(dir / "workers", last ? kStopEntries - 1 : kMiddle, stop.cancelAt >= 0);
}

INSTANTIATE_TEST_SUITE_P(Stops, ReadAheadStops, ::testing::ValuesIn(kStops),
                         [](const ::testing::TestParamInfo<Stop>& info) {
                             return std::string(info.param.name);
                         });

// An archive on the caller's stream never goes through the workers: every
// entry still reads back through minizip's interface.
TEST(ReadAheadAttached, StreamArchiveReadsBack)
{
    const std::vector<BuiltEntry> entries = manyEntries();
    CountingStream stream(buildZip(entries));
    zlib_filefunc_def table = stream.table();
    unzFile handle = unzAttach(stream.stream(), &table);
    ASSERT_NE(handle, nullptr);
    std::size_t index = 0;
    for (int status = unzGoToFirstFile(handle); status == UNZ_OK; status = unzGoToNextFile(handle), ++index) {
        if (index == 42)
            continue;
        ASSERT_EQ(unzOpenCurrentFile(handle), UNZ_OK);
        Bytes data(64 * 1024);
        const int got = unzReadCurrentFile(handle, data.data(), static_cast<unsigned>(data.size()));
        ASSERT_GE(got, 0);
        data.resize(static_cast<std::size_t>(got));
        EXPECT_EQ(data, index == 41 ? Bytes() : contentOf(index));
        EXPECT_EQ(unzCloseCurrentFile(handle), UNZ_OK);
    }
    EXPECT_EQ(index, kEntries);
    EXPECT_EQ(unzClose(handle), UNZ_OK);
}

// The workers on their own, over an archive opened as the reader opens it.
class ReadAheadWorkers : public ::testing::Test {
protected:
    void open(const std::vector<BuiltEntry>& entries)
    {
        writeFile(dir / "a.zip", buildZip(entries));
        file = std::make_unique<detail::OpenedBufferedFile>((dir / "a.zip").c_str());
        ASSERT_NE(file->file(), nullptr);
        directory = detail::readCentralDirectory(file->file());
        ASSERT_EQ(directory.entries.size(), entries.size());
    }

    TempDir dir;
    std::unique_ptr<detail::OpenedBufferedFile> file;
    detail::CentralDirectory directory;
};

TEST_F(ReadAheadWorkers, PrepareWhatTheWholeInflateTakes)
{
    const std::vector<BuiltEntry> entries = manyEntries();
    open(entries);
    detail::EntryReadAhead readAhead(directory, detail::bufferedFileDescriptor(file->file()), 0,
                                     entries.size(), 2);
    ASSERT_TRUE(readAhead.working());
    for (std::size_t index = 0; index < entries.size(); ++index) {
        EXPECT_EQ(readAhead.take(index + 1), nullptr) << "only the current entry is given";
        const std::unique_ptr<detail::ReadAheadEntry> prepared = readAhead.take(index);
        // Stored, empty and folder entries are the extraction's own.
        if (index == 40 || index == 41 || index == 42) {
            EXPECT_EQ(prepared, nullptr) << index;
        } else {
            ASSERT_NE(prepared, nullptr) << index;
            EXPECT_TRUE(prepared->check.matches(directory.entries[index]));
            EXPECT_EQ(Bytes(prepared->data.get(), prepared->data.get() + prepared->size), contentOf(index));
        }
        readAhead.advance();
    }
}

// Only data of the stored CRC-32, found where the extraction's own check
// of the local header puts it, reaches the sink.
TEST_F(ReadAheadWorkers, DeliverOnlyWhatChecksOut)
{
    std::vector<BuiltEntry> entries = manyEntries();
    entries[kMiddle].crc ^= 1;
    open(entries);
    detail::EntryReadAhead readAhead(directory, detail::bufferedFileDescriptor(file->file()), kMiddle,
                                     kMiddle + 2, 1);
    std::vector<unsigned char> buffer(64 * 1024);
    detail::BufferSink sink(&buffer);
    detail::DataCheck check;
    const std::unique_ptr<detail::ReadAheadEntry> damaged = readAhead.take(kMiddle);
    ASSERT_NE(damaged, nullptr);
    EXPECT_EQ(
        detail::deliverReadAhead(*damaged, damaged->dataStart, directory.entries[kMiddle], &sink, &check),
        detail::DirectOutcome::kNotDone);
    readAhead.advance();

    const detail::EntryRecord& next = directory.entries[kMiddle + 1];
    const std::unique_ptr<detail::ReadAheadEntry> whole = readAhead.take(kMiddle + 1);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(detail::deliverReadAhead(*whole, whole->dataStart + 1, next, &sink, &check),
              detail::DirectOutcome::kNotDone);
    EXPECT_FALSE(check.matches(next));
    EXPECT_EQ(detail::deliverReadAhead(*whole, whole->dataStart, next, &sink, &check),
              detail::DirectOutcome::kDone);
    EXPECT_TRUE(check.matches(next));
    buffer.resize(whole->size);
    EXPECT_EQ(buffer, contentOf(kMiddle + 1));
}

TEST_F(ReadAheadWorkers, StayWithinTheBudget)
{
    if (underValgrind())
        GTEST_SKIP() << "inflates tens of megabytes";
    std::vector<Bytes> contents;
    std::vector<BuiltEntry> entries;
    for (std::size_t index = 0; index < 12; ++index) {
        contents.push_back(pseudoRandomBytes(3 << 20, static_cast<std::uint32_t>(index), 16));
        entries.push_back(deflatedEntry(nameOf(index), contents.back()));
    }
    // One near the whole-entry limit that does not deflate, which with its
    // compressed form takes most of the budget.
    contents.push_back(pseudoRandomBytes(detail::kWholeEntryLimit - (64 << 10), 99));
    entries.push_back(deflatedEntry("large", contents.back()));
    open(entries);
    detail::EntryReadAhead readAhead(directory, detail::bufferedFileDescriptor(file->file()), 0,
                                     entries.size(), 4);
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const std::unique_ptr<detail::ReadAheadEntry> prepared = readAhead.take(index);
        ASSERT_NE(prepared, nullptr) << index;
        EXPECT_TRUE(Bytes(prepared->data.get(), prepared->data.get() + prepared->size) == contents[index])
            << index;
        readAhead.advance();
    }
    EXPECT_LE(readAhead.peakHeld(), detail::kReadAheadBudget);
    EXPECT_GT(readAhead.peakHeld(), std::size_t{3} << 20) << "more than one entry in flight";
}

// The extraction may stop at any entry while workers are still inflating
// later ones: what they made goes with the object.
TEST_F(ReadAheadWorkers, StopAnywhere)
{
    const std::vector<BuiltEntry> entries = manyEntries();
    open(entries);
    for (std::size_t stop : {std::size_t{0}, std::size_t{1}, kMiddle, kEntries - 1}) {
        detail::EntryReadAhead readAhead(directory, detail::bufferedFileDescriptor(file->file()), 0,
                                         entries.size(), 4);
        for (std::size_t index = 0; index < stop; ++index) {
            readAhead.take(index);
            readAhead.advance();
        }
        readAhead.take(stop);
    }
}

}  // namespace
