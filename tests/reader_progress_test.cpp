// Progress and cancel while extracting: reports on the caller's thread, at
// each entry's start and end and every 4 MiB between, but inside a large
// entry decoded into its file in one call, which reports its bytes only
// once it is done; a cancel at any report leaves the entries finished
// before and nothing of the entry in progress, whichever way it is
// extracted.
#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <zip/zip.h>

#include "support/file_tree.h"
#include "support/test_support.h"

using namespace kestova_test;
using orvel::zip::ErrorCode;
using orvel::zip::Progress;
using orvel::zip::UnZipper;
using orvel::zip::Zipper;

namespace {

constexpr std::uint64_t kReportInterval = 4u << 20;

struct Report {
    Progress progress;
    std::thread::id thread;
};

// Four entries: a small file, a folder, a file of 13 MiB (past the size
// inflated whole: into a file, decoded in one call; into a stream,
// streamed) and one of 6 MiB inflated whole, so that the readers report
// inside an entry.
class ExtractionProgress : public ::testing::Test {
protected:
    TempDir dir;
    const std::vector<std::string> names = {"first.txt", "folder/", "folder/big.bin", "whole.bin"};
    std::vector<Bytes> contents;

    void SetUp() override
    {
        contents = {textBytes("first"), Bytes(), pseudoRandomBytes(13u << 20, 7, 16),
                    pseudoRandomBytes(6u << 20, 8, 16)};
        Zipper zipper(U(archive()), U(""), false);
        for (std::size_t i = 0; i < names.size(); ++i)
            ASSERT_TRUE(zipper.AddBufferToZip(U(names[i]), contents[i], Zipper::FastCompression));
        ASSERT_TRUE(zipper.CloseZip());
    }

    std::string archive() const { return dir / "a.zip"; }
    std::string out() const { return dir / "out"; }

    // A callback that records every report and answers false at the
    // cancelAt-th (from 1; 0: never).
    orvel::zip::ProgressCallback recorder(std::vector<Report>* reports, std::size_t cancelAt = 0)
    {
        return [reports, cancelAt](const Progress& progress) {
            reports->push_back({progress, std::this_thread::get_id()});
            return reports->size() != cancelAt;
        };
    }
};

TEST_F(ExtractionProgress, ReportsEachEntryAndEvery4MiBOnTheCallersThread)
{
    std::vector<Report> reports;
    UnZipper reader(U(archive()), U(out()));
    reader.SetProgressCallback(recorder(&reports));
    ASSERT_EQ(reader.Extract(), 4);
    EXPECT_EQ(reader.LastError().code, ErrorCode::None);

    std::uint64_t total = 0;
    for (const Bytes& content : contents)
        total += content.size();
    ASSERT_FALSE(reports.empty());
    std::uint64_t lastBytes = 0;
    std::uint64_t lastEntries = 0;
    std::vector<std::string> started;
    for (const Report& report : reports) {
        EXPECT_EQ(report.thread, std::this_thread::get_id());
        EXPECT_EQ(report.progress.bytesTotal, total);
        EXPECT_EQ(report.progress.entriesTotal, 4u);
        EXPECT_GE(report.progress.bytesDone, lastBytes);
        // The large entry's bytes come in one report, at its end.
        if (report.progress.current.utf8() != "folder/big.bin") {
            EXPECT_LE(report.progress.bytesDone - lastBytes, kReportInterval) << "a gap between reports";
        }
        EXPECT_GE(report.progress.entriesDone, lastEntries);
        if (started.empty() || started.back() != report.progress.current.utf8())
            started.push_back(report.progress.current.utf8());
        lastBytes = report.progress.bytesDone;
        lastEntries = report.progress.entriesDone;
    }
    EXPECT_EQ(started, names);
    EXPECT_EQ(reports.back().progress.bytesDone, total);
    EXPECT_EQ(reports.back().progress.entriesDone, 4u);
    // A start and an end for each entry, and the reports inside the two
    // large ones: one for the 13 MiB decoded in one call, as its bytes are
    // counted, and one 4 MiB mark in the 6 MiB.
    EXPECT_EQ(reports.size(), 2 * names.size() + 1 + 1);
    const auto bigEnd = std::find_if(reports.begin(), reports.end(), [](const Report& report) {
        return report.progress.current.utf8() == "folder/big.bin" && report.progress.bytesDone > 5;
    });
    ASSERT_NE(bigEnd, reports.end());
    EXPECT_EQ(bigEnd->progress.bytesDone, 5u + contents[2].size()) << "all of its bytes at once";
}

// Where a cancel can come: the first report, one in the middle of the large
// entry, and the last.
enum class CancelPoint { First, Middle, Last };

struct CancelCase {
    const char* what;
    CancelPoint point;
};

std::ostream& operator<<(std::ostream& out, const CancelCase& c)
{
    return out << c.what;
}

class CancelledExtraction : public ExtractionProgress, public ::testing::WithParamInterface<CancelCase> {
protected:
    // The report to cancel at, out of a whole run's reports.
    std::size_t cancelAt(std::size_t reportCount) const
    {
        switch (GetParam().point) {
            case CancelPoint::First:
                return 1;
            case CancelPoint::Middle:
                return reportCount / 2;
            case CancelPoint::Last:
                return reportCount;
        }
        return 0;
    }
    std::size_t reportsOf(const std::function<void(UnZipper&)>& call)
    {
        std::vector<Report> reports;
        UnZipper reader(U(archive()), U(dir / "counting"));
        reader.SetProgressCallback(recorder(&reports));
        call(reader);
        removeTree(dir / "counting");
        return reports.size();
    }
};

TEST_P(CancelledExtraction, UnZipKeepsTheEntriesFinishedBefore)
{
    const std::size_t all = reportsOf([](UnZipper& reader) { reader.Extract(); });
    std::vector<Report> reports;
    orvel::zip::Error error;
    EXPECT_EQ(UnZipper::UnZip(U(archive()), U(out()), recorder(&reports, cancelAt(all)), &error), 0);
    EXPECT_EQ(error.code, ErrorCode::Cancelled);
    EXPECT_EQ(reports.size(), cancelAt(all)) << "no report after the cancel";

    // The entry the cancelling report was about left nothing; every entry
    // before it is whole.
    const std::string cancelled = reports.back().progress.current.utf8();
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < names.size() && names[i] != cancelled; ++i) {
        expected.push_back(names[i]);
        if (names[i].back() != '/') {
            EXPECT_EQ(readFile(out() + "/" + names[i]), contents[i]) << names[i];
        }
    }
    if (cancelled == "folder/big.bin" || cancelled == "whole.bin")
        expected.push_back("folder/");  // the folder an entry's file goes in is made first
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(listTree(out()), expected);
}

TEST_P(CancelledExtraction, OneEntryToAFileLeavesWhatWasAtItsName)
{
    const std::size_t all = reportsOf([](UnZipper& reader) { reader.ExtractFile(U("folder/big.bin")); });
    makeFolders(out() + "/folder");
    writeFile(out() + "/folder/big.bin", "what was there");
    std::vector<Report> reports;
    UnZipper reader(U(archive()), U(out()));
    reader.SetProgressCallback(recorder(&reports, cancelAt(all)));
    EXPECT_FALSE(reader.ExtractFile(U("folder/big.bin")));
    EXPECT_EQ(reader.LastError().code, ErrorCode::Cancelled);
    EXPECT_EQ(readFile(out() + "/folder/big.bin"), textBytes("what was there"));
    EXPECT_EQ(listTree(out()), (std::vector<std::string>{"folder/", "folder/big.bin"}));

    // Where the name was free, nothing is left at it.
    removeTree(out());
    reports.clear();
    EXPECT_FALSE(reader.ExtractFile(U("folder/big.bin")));
    EXPECT_FALSE(exists(out() + "/folder/big.bin"));
    EXPECT_TRUE(leftovers(out(), {"folder/"}).empty());
}

TEST_P(CancelledExtraction, OneEntryToABufferLeavesTheBuffer)
{
    const std::size_t all = reportsOf([](UnZipper& reader) {
        std::vector<unsigned char> buffer;
        reader.ExtractFileToBuffer(U("whole.bin"), &buffer);
    });
    std::vector<Report> reports;
    UnZipper reader(U(archive()));
    reader.SetProgressCallback(recorder(&reports, cancelAt(all)));
    std::vector<unsigned char> buffer = textBytes("kept");
    EXPECT_FALSE(reader.ExtractFileToBuffer(U("whole.bin"), &buffer));
    EXPECT_EQ(reader.LastError().code, ErrorCode::Cancelled);
    EXPECT_EQ(buffer, textBytes("kept"));
}

TEST_P(CancelledExtraction, OneEntryToAStreamStopsAtTheReport)
{
    const std::size_t all = reportsOf([](UnZipper& reader) {
        std::ostringstream stream;
        reader.ExtractFileToOStream(U("folder/big.bin"), &stream);
    });
    std::vector<Report> reports;
    UnZipper reader(U(archive()), U(out()));
    reader.SetProgressCallback(recorder(&reports, cancelAt(all)));
    std::ostringstream stream;
    EXPECT_FALSE(reader.ExtractFileToOStream(U("folder/big.bin"), &stream));
    EXPECT_EQ(reader.LastError().code, ErrorCode::Cancelled);
    // A stream cannot take back what it was given: it holds the bytes
    // reported before the cancel, a prefix of the entry.
    const std::string written = stream.str();
    EXPECT_EQ(written.size(), reports.back().progress.bytesDone);
    EXPECT_EQ(Bytes(written.begin(), written.end()),
              Bytes(contents[2].begin(), contents[2].begin() + written.size()));
}

const CancelCase kCancelCases[] = {
    {"first report", CancelPoint::First},
    {"middle report", CancelPoint::Middle},
    {"last report", CancelPoint::Last},
};

INSTANTIATE_TEST_SUITE_P(Points, CancelledExtraction, ::testing::ValuesIn(kCancelCases));

// A callback set to nothing stops the reports; a later call is not cancelled.
TEST_F(ExtractionProgress, AnEmptyCallbackStopsTheReports)
{
    std::vector<Report> reports;
    UnZipper reader(U(archive()), U(out()));
    reader.SetProgressCallback(recorder(&reports, 1));
    EXPECT_FALSE(reader.ExtractFile(U("first.txt")));
    reader.SetProgressCallback(nullptr);
    EXPECT_TRUE(reader.ExtractFile(U("first.txt")));
    EXPECT_EQ(reader.LastError().code, ErrorCode::None);
    EXPECT_EQ(reports.size(), 1u);
}

}  // namespace
