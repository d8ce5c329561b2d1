// A progress callback that misbehaves cannot corrupt extraction. One that
// throws stops the call exactly as a cancel at that report does: the files
// finished before stay, the entry being extracted leaves no file under its
// name (a file that was there stays as it was), a buffer stays as it was;
// the exception then reaches the caller unchanged. A call on the same
// UnZipper from inside its own callback is refused before it does anything
// (CallInProgress while the callback runs), and the outer call goes on.
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zip/zip.h>

#include "support/file_tree.h"
#include "support/report_points.h"
#include "support/test_support.h"

using namespace kestova_test;
using orvel::zip::Error;
using orvel::zip::ErrorCode;
using orvel::zip::Progress;
using orvel::zip::ProgressCallback;
using orvel::zip::UnZipper;
using orvel::zip::Zipper;

namespace {

// An exception of the caller's own, not derived from std::exception.
struct CallbackFailure {
    std::size_t report;
};

const std::vector<std::string> kNames = {"first.txt", "folder/", "folder/big.bin", "last.txt"};
const std::string kLarge = "folder/big.bin";

// The extracting call under test.
enum class Call {
    Extract,
    UnZip,
    ExtractFile,
    ExtractFileOverOld,
    ExtractFileToBuffer,
    ExtractFileToOStream
};

// Each case inflates the large entry several times, which takes minutes
// under valgrind: there one point of each call runs, and the sanitizer
// build runs them all.
constexpr const char* kOtherPointsUnderValgrind = "the other points run in the sanitizer build";

struct ThrowCase {
    const char* name;
    Call call;
    Point point;
};

std::ostream& operator<<(std::ostream& out, const ThrowCase& c)
{
    return out << c.name;
}

// What a call left: its result, the reason, the files under the
// destination with the large entry's bytes, the buffer and the stream.
struct Outcome {
    bool succeeded = false;
    Error error;
    std::vector<std::string> tree;
    Bytes largeFile;
    Bytes buffer;
    std::string stream;
};

class ReaderCallback : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Streamed with a callback set, reported every 4 MiB.
        contents_ = {textBytes("first"), Bytes(), pseudoRandomBytes(13u << 20, 7, 16), textBytes("last")};
        Zipper zipper(U(archive()), U(""), false);
        for (std::size_t i = 0; i < kNames.size(); ++i)
            ASSERT_TRUE(zipper.AddBufferToZip(U(kNames[i]), contents_[i], Zipper::FastCompression));
        ASSERT_TRUE(zipper.CloseZip());
    }

    std::string archive() const { return dir / "a.zip"; }

    // Runs call into a fresh destination folder with callback, and records
    // in *outcome what it left, also when it throws. *self, when given,
    // points to the object for the time of the call.
    void run(Call call, const std::string& destination, const ProgressCallback& callback, Outcome* outcome,
             UnZipper** self = nullptr)
    {
        removeTree(destination);
        makeFolders(destination + "/folder");
        if (call == Call::ExtractFileOverOld)
            writeFile(destination + "/" + kLarge, "what was there");
        *outcome = Outcome();
        outcome->buffer = textBytes("the buffer as it was");
        std::ostringstream stream;
        UnZipper reader(U(archive()), U(destination));
        reader.SetProgressCallback(callback);
        struct Record {
            Call call;
            Outcome& outcome;
            UnZipper& reader;
            std::ostringstream& stream;
            const std::string& destination;
            UnZipper** self;
            ~Record()
            {
                if (call != Call::UnZip)
                    outcome.error = reader.LastError();
                outcome.stream = stream.str();
                outcome.tree = listTree(destination);
                if (exists(destination + "/" + kLarge))
                    outcome.largeFile = readFile(destination + "/" + kLarge);
                if (self != nullptr)
                    *self = nullptr;
            }
        } record{call, *outcome, reader, stream, destination, self};
        if (self != nullptr)
            *self = &reader;
        switch (call) {
            case Call::Extract:
                outcome->succeeded = reader.Extract() == 4;
                break;
            case Call::UnZip:
                outcome->succeeded =
                    UnZipper::UnZip(U(archive()), U(destination), callback, &outcome->error) == 4;
                break;
            case Call::ExtractFile:
            case Call::ExtractFileOverOld:
                outcome->succeeded = reader.ExtractFile(U(kLarge));
                break;
            case Call::ExtractFileToBuffer:
                outcome->succeeded = reader.ExtractFileToBuffer(U(kLarge), &outcome->buffer);
                break;
            case Call::ExtractFileToOStream:
                outcome->succeeded = reader.ExtractFileToOStream(U(kLarge), &stream);
                break;
        }
    }

    // Every report of the call, undisturbed.
    std::vector<Progress> reportsOf(Call call)
    {
        std::vector<Progress> reports;
        Outcome outcome;
        run(
            call, dir / "learn",
            [&](const Progress& progress) {
                reports.push_back(progress);
                return true;
            },
            &outcome);
        EXPECT_TRUE(outcome.succeeded) << outcome.error.message();
        return reports;
    }

    static std::size_t reportAt(const std::vector<Progress>& reports, Point point)
    {
        return kestova_test::reportAt(reports, kLarge, point);
    }

    TempDir dir;
    std::vector<Bytes> contents_;
};

class ThrowingCallback : public ReaderCallback, public ::testing::WithParamInterface<ThrowCase> {};

TEST_P(ThrowingCallback, LeavesWhatACancelAtThatReportLeaves)
{
    const ThrowCase& row = GetParam();
    if (underValgrind() && row.point != Point::MidData)
        GTEST_SKIP() << kOtherPointsUnderValgrind;
    // UnZip makes an object of its own, whose reports are those of Extract.
    const std::vector<Progress> reports = reportsOf(row.call == Call::UnZip ? Call::Extract : row.call);
    const std::size_t at = reportAt(reports, row.point);
    ASSERT_LT(at, reports.size());

    std::size_t cancelCalls = 0;
    Outcome cancelled;
    run(
        row.call, dir / "cancelled", [&](const Progress&) { return cancelCalls++ != at; }, &cancelled);
    EXPECT_FALSE(cancelled.succeeded);
    EXPECT_EQ(cancelled.error.code, ErrorCode::Cancelled);

    std::size_t calls = 0;
    bool passedThrough = false;
    Outcome thrown;
    try {
        run(
            row.call, dir / "thrown",
            [&](const Progress&) {
                if (calls++ == at)
                    throw CallbackFailure{at};
                return true;
            },
            &thrown);
    } catch (const CallbackFailure& failure) {
        passedThrough = failure.report == at;
    }
    EXPECT_TRUE(passedThrough);
    EXPECT_EQ(calls, at + 1) << "not called again after the throw";

    EXPECT_EQ(thrown.error.code, ErrorCode::Cancelled);
    EXPECT_EQ(thrown.error.path.utf8(), cancelled.error.path.utf8());
    EXPECT_EQ(thrown.tree, cancelled.tree);
    EXPECT_EQ(thrown.largeFile, cancelled.largeFile);
    if (row.call == Call::ExtractFileOverOld) {
        EXPECT_EQ(thrown.largeFile, textBytes("what was there"));
    } else {
        EXPECT_TRUE(thrown.largeFile.empty()) << "a file under the entry's name";
    }
    EXPECT_EQ(thrown.buffer, textBytes("the buffer as it was"));
    EXPECT_EQ(thrown.stream, cancelled.stream);
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] != kLarge && kNames[i].back() != '/' && exists(dir / "thrown/" + kNames[i])) {
            EXPECT_EQ(readFile(dir / "thrown/" + kNames[i]), contents_[i]) << kNames[i];
        }
    }
}

const ThrowCase kThrowCases[] = {
    {"Extract_at_entry_start", Call::Extract, Point::EntryStart},
    {"Extract_mid_data", Call::Extract, Point::MidData},
    {"Extract_at_end_report", Call::Extract, Point::EndReport},
    {"UnZip_at_entry_start", Call::UnZip, Point::EntryStart},
    {"UnZip_mid_data", Call::UnZip, Point::MidData},
    {"UnZip_at_end_report", Call::UnZip, Point::EndReport},
    {"ExtractFile_at_entry_start", Call::ExtractFile, Point::EntryStart},
    {"ExtractFile_mid_data", Call::ExtractFile, Point::MidData},
    {"ExtractFile_at_end_report", Call::ExtractFile, Point::EndReport},
    {"ExtractFile_over_a_file_at_entry_start", Call::ExtractFileOverOld, Point::EntryStart},
    {"ExtractFile_over_a_file_mid_data", Call::ExtractFileOverOld, Point::MidData},
    {"ExtractFile_over_a_file_at_end_report", Call::ExtractFileOverOld, Point::EndReport},
    {"ExtractFileToBuffer_at_entry_start", Call::ExtractFileToBuffer, Point::EntryStart},
    {"ExtractFileToBuffer_mid_data", Call::ExtractFileToBuffer, Point::MidData},
    {"ExtractFileToBuffer_at_end_report", Call::ExtractFileToBuffer, Point::EndReport},
    {"ExtractFileToOStream_at_entry_start", Call::ExtractFileToOStream, Point::EntryStart},
    {"ExtractFileToOStream_mid_data", Call::ExtractFileToOStream, Point::MidData},
    {"ExtractFileToOStream_at_end_report", Call::ExtractFileToOStream, Point::EndReport},
};

INSTANTIATE_TEST_SUITE_P(Calls, ThrowingCallback, ::testing::ValuesIn(kThrowCases),
                         [](const ::testing::TestParamInfo<ThrowCase>& info) { return info.param.name; });

// A call on the same UnZipper from inside its callback; true when it gave
// its failure value.
struct InnerCall {
    const char* name;
    std::function<bool(UnZipper&)> refused;
};

const InnerCall kInnerCalls[] = {
    {"Extract", [](UnZipper& reader) { return reader.Extract() == 0; }},
    {"ExtractCurrentFile", [](UnZipper& reader) { return reader.ExtractCurrentFile() == UNZ_PARAMERROR; }},
    {"ExtractFile", [](UnZipper& reader) { return !reader.ExtractFile(U("first.txt")); }},
    {"ExtractFileToOStream",
     [](UnZipper& reader) {
         std::ostringstream stream;
         return !reader.ExtractFileToOStream(U("first.txt"), &stream) && stream.str().empty();
     }},
    {"ExtractFileToBuffer",
     [](UnZipper& reader) {
         Bytes buffer = textBytes("kept");
         return !reader.ExtractFileToBuffer(U("first.txt"), &buffer) && buffer == textBytes("kept");
     }},
};

struct ReentryCase {
    std::string name;
    Call outer;
    const InnerCall* inner;
};

std::ostream& operator<<(std::ostream& out, const ReentryCase& c)
{
    return out << c.name;
}

class ReentrantCall : public ReaderCallback, public ::testing::WithParamInterface<ReentryCase> {};

TEST_P(ReentrantCall, IsRefusedAndTheOuterCallGoesOnUnharmed)
{
    const ReentryCase& row = GetParam();
    if (underValgrind() && row.outer != Call::Extract)
        GTEST_SKIP() << "the other outer calls run in the sanitizer build";
    const std::size_t middle = reportAt(reportsOf(row.outer), Point::MidData);
    // Not cancelled, and cancelled in the middle of the large entry.
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled in the middle" : "not cancelled");
        std::size_t plainCalls = 0;
        Outcome plain;
        run(
            row.outer, dir / "plain", [&](const Progress&) { return !cancel || plainCalls++ != middle; },
            &plain);
        EXPECT_EQ(plain.succeeded, !cancel);
        UnZipper* reader = nullptr;
        std::size_t calls = 0;
        bool inside = false;
        Outcome tried;
        run(
            row.outer, dir / "tried",
            [&](const Progress&) {
                // Reports of an inner call that went ahead try nothing more.
                if (inside)
                    return true;
                inside = true;
                EXPECT_TRUE(row.inner->refused(*reader)) << "report " << calls;
                EXPECT_EQ(reader->LastError().code, ErrorCode::CallInProgress) << "report " << calls;
                // Listing is no extracting call: it works as usual.
                EXPECT_EQ(reader->Entries().size(), kNames.size());
                inside = false;
                return !cancel || calls++ != middle;
            },
            &tried, &reader);
        EXPECT_EQ(tried.succeeded, plain.succeeded);
        EXPECT_EQ(tried.error.code, plain.error.code);
        EXPECT_EQ(tried.error.path.utf8(), plain.error.path.utf8());
        EXPECT_EQ(tried.tree, plain.tree);
        EXPECT_EQ(tried.largeFile, plain.largeFile);
        EXPECT_EQ(tried.buffer, plain.buffer);
        EXPECT_EQ(tried.stream, plain.stream);
    }
}

std::vector<ReentryCase> reentryCases()
{
    std::vector<ReentryCase> cases;
    for (const auto& outer :
         {std::make_pair("Extract", Call::Extract), std::make_pair("ExtractFile", Call::ExtractFile),
          std::make_pair("ExtractFileToBuffer", Call::ExtractFileToBuffer),
          std::make_pair("ExtractFileToOStream", Call::ExtractFileToOStream)}) {
        for (const InnerCall& inner : kInnerCalls)
            cases.push_back({std::string(inner.name) + "_from_" + outer.first, outer.second, &inner});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Calls, ReentrantCall, ::testing::ValuesIn(reentryCases()),
                         [](const ::testing::TestParamInfo<ReentryCase>& info) { return info.param.name; });

}  // namespace
