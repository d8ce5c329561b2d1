// A progress callback that misbehaves cannot corrupt the writer. One that
// throws stops the add exactly as a cancel at that report does: the archive
// is byte for byte the one written without the entry, stays open, and
// CloseZip keeps the entries before, in an archive unzip and Python accept;
// the exception then reaches the caller unchanged. A call on the same
// Zipper from inside its own callback is refused before it does anything
// (CallInProgress while the callback runs), and the add goes on unharmed.
#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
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
using orvel::zip::Zipper;

namespace {

// Past the size compressed whole: compressed in slices on worker threads.
constexpr std::size_t kSlicedSize = 9u << 20;

// An exception of the caller's own, not derived from std::exception.
struct CallbackFailure {
    // Index of the report that threw; the catch compares it with the expected index, which shows
    // that the very value thrown arrived.
    std::size_t report;
};

// The add under test, after a small buffer entry "before".
enum class Add { SlicedFile, SlicedBuffer, SmallBuffer, Tree };

bool isLarge(Add add)
{
    return add == Add::SlicedFile || add == Add::SlicedBuffer;
}

// Megabytes deflated again and again take many minutes under valgrind; the
// sanitizer build runs these rows.
constexpr const char* kLargeUnderValgrind =
    "sliced entries take minutes under valgrind; the sanitizer build runs this";

struct ThrowCase {
    const char* name;
    Add add;
    Point point;
};

std::ostream& operator<<(std::ostream& out, const ThrowCase& c)
{
    return out << c.name;
}

bool unzipAccepts(const std::string& archive, std::string* output)
{
    // Without unzip the check counts as passed, so a machine that lacks it still runs the rest of
    // the test.
    if (!haveProgram("unzip"))
        return true;
    return runCommand("unzip -tqq " + shellQuote(archive), output) == 0;
}

bool pythonAccepts(const std::string& archive, std::string* output)
{
    // testzip returns the name of the first damaged entry or None. A file that zipfile cannot open
    // raises instead, which also ends the process with a non-zero status, so both failures give
    // false.
    const std::string script =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1]) as z:\n"
        "    sys.exit(0 if z.testzip() is None else 1)\n";
    return runCommand(python() + " -c " + shellQuote(script) + " " + shellQuote(archive), output) == 0;
}

class WriterCallback : public ::testing::Test {
protected:
    void SetUp() override
    {
        sliced_ = pseudoRandomBytes(kSlicedSize, 7, 24);
        writeFile(dir / "big.bin", sliced_);
        writeFile(dir / "small.txt", textBytes("small"));
        makeFolders(dir / "tree/sub");
        writeFile(dir / "tree/a.txt", pseudoRandomBytes(100000, 1, 16));
        writeFile(dir / "tree/big.bin", sliced_);
        writeFile(dir / "tree/sub/c.bin", pseudoRandomBytes(5u << 20, 3, 24));
        writeFile(dir / "tree/sub/d.txt", textBytes("last"));
    }

    void open(Zipper& zipper, const std::string& archive)
    {
        // A failed ASSERT returns from this helper only, not from the calling test. The callers
        // set their callback after this call, so "before" is not reported to them and report 0 is
        // the first one of the add under test.
        ASSERT_TRUE(zipper.OpenZip(U(archive), U(dir.path()), false));
        ASSERT_TRUE(zipper.AddBufferToZip(U("before"), textBytes("before"), Zipper::DefaultCompression));
    }

    bool add(Zipper& zipper, Add what)
    {
        switch (what) {
            case Add::SlicedFile:
                return zipper.AddFileToZip(U(dir / "big.bin"), true);
            case Add::SlicedBuffer:
                return zipper.AddBufferToZip(U("buffer"), sliced_, Zipper::DefaultCompression);
            case Add::SmallBuffer:
                return zipper.AddBufferToZip(U("buffer"), textBytes("a small buffer"),
                                             Zipper::DefaultCompression);
            case Add::Tree:
                return zipper.AddFileorFolderToZip(U(dir / "tree"), true);
        }
        return false;
    }

    // The name of the entry the case misbehaves in.
    static std::string largeEntry(Add what)
    {
        // These have to be the names under which the adds in add() are reported, because reportAt
        // looks for the point by entry name. The tree's files carry the tree/ prefix because names
        // are relative to dir.path().
        switch (what) {
            case Add::SlicedFile:
                return "big.bin";
            case Add::Tree:
                return "tree/big.bin";
            case Add::SlicedBuffer:
            case Add::SmallBuffer:
                return "buffer";
        }
        return "";
    }

    // Every report of the add, undisturbed.
    std::vector<Progress> reportsOf(Add what)
    {
        // Later runs use indices into this list, so they rely on the same add making the same
        // reports in the same order each time. The list is declared before the zipper, whose
        // callback refers to it, and so outlives it.
        std::vector<Progress> reports;
        Zipper zipper(U(""), U(""), false);
        open(zipper, dir / "learn.zip");
        zipper.SetProgressCallback([&](const Progress& progress) {
            reports.push_back(progress);
            return true;
        });
        EXPECT_TRUE(add(zipper, what));
        return reports;
    }

    // The index of the report at point in the large entry.
    static std::size_t reportAt(const std::vector<Progress>& reports, Add what, Point point)
    {
        // The qualifier is needed: inside the class the plain name finds this member and hides the
        // free function.
        return kestova_test::reportAt(reports, largeEntry(what), point);
    }

    // The archive written with the entries completed before report index.
    Bytes referenceArchive(const std::vector<Progress>& reports, std::size_t index)
    {
        const std::string archive = dir / "reference.zip";
        {
            Zipper zipper(U(""), U(""), false);
            open(zipper, archive);
            // entriesDone rises at the report that completes an entry, and that report's current
            // names it. With entriesDone 0, 0, 1, 1, 2 and index 4, the rise at 2 adds its file,
            // while the one at 4 is left out, because an entry stopped at its end report is not
            // kept. Index 0 or 1 adds nothing after "before".
            for (std::size_t i = 1; i < index; ++i) {
                if (reports[i].entriesDone > reports[i - 1].entriesDone) {
                    // current is relative to dir.path(), the base that open() sets, so the file
                    // gets the same name here as in the tree. EXPECT is used because ASSERT cannot
                    // return from a function with a result.
                    EXPECT_TRUE(zipper.AddFileToZip(U(dir / reports[i].current.utf8()), true));
                }
            }
            EXPECT_TRUE(zipper.CloseZip());
        }
        return readFile(archive);
    }

    TempDir dir;
    Bytes sliced_;
};

// WithParamInterface rather than TestWithParam, because WriterCallback already derives from
// ::testing::Test and a second Test base would be ambiguous.
class ThrowingCallback : public WriterCallback, public ::testing::WithParamInterface<ThrowCase> {};

TEST_P(ThrowingCallback, LeavesWhatACancelAtThatReportLeaves)
{
    const ThrowCase& row = GetParam();
    if (underValgrind() && isLarge(row.add))
        GTEST_SKIP() << kLargeUnderValgrind;
    const std::vector<Progress> reports = reportsOf(row.add);
    const std::size_t at = reportAt(reports, row.add, row.point);
    ASSERT_LT(at, reports.size());
    // A mid-data report must come after some of the entry's bytes were counted, or the row would
    // only repeat the entry-start case.
    if (row.point == Point::MidData) {
        ASSERT_GT(reports[at].bytesDone, reports[reportAt(reports, row.add, Point::EntryStart)].bytesDone);
    }

    // The same add cancelled at that report, and thrown out of there.
    const std::string cancelledArchive = dir / "cancelled.zip";
    {
        Zipper zipper(U(""), U(""), false);
        open(zipper, cancelledArchive);
        std::size_t calls = 0;
        // The old value is compared, so the callback returns false on exactly the call with index
        // at: for at = 2 the calls 0 and 1 go on and call 2 cancels.
        zipper.SetProgressCallback([&](const Progress&) { return calls++ != at; });
        EXPECT_FALSE(add(zipper, row.add));
        EXPECT_EQ(zipper.LastError().code, ErrorCode::Cancelled);
        EXPECT_TRUE(zipper.CloseZip());
    }
    const std::string thrownArchive = dir / "thrown.zip";
    {
        Zipper zipper(U(""), U(""), false);
        open(zipper, thrownArchive);
        std::size_t calls = 0;
        zipper.SetProgressCallback([&](const Progress&) {
            if (calls++ == at)
                throw CallbackFailure{at};
            return true;
        });
        bool passedThrough = false;
        try {
            // The result is ignored: if add returns normally, passedThrough stays false and the
            // check below fails.
            add(zipper, row.add);
        } catch (const CallbackFailure& failure) {
            passedThrough = failure.report == at;
        }
        EXPECT_TRUE(passedThrough);
        EXPECT_EQ(calls, at + 1) << "not called again after the throw";
        // The add gave no return value, so LastError is where the caller can still learn that it
        // was stopped. The check must precede CloseZip, whose success resets the code to None.
        EXPECT_EQ(zipper.LastError().code, ErrorCode::Cancelled);
        EXPECT_TRUE(zipper.IsOpen());
        EXPECT_TRUE(zipper.CloseZip());
        EXPECT_EQ(zipper.LastError().code, ErrorCode::None);
    }
    const Bytes thrown = readFile(thrownArchive);
    EXPECT_TRUE(thrown == readFile(cancelledArchive));
    // Equality with the cancelled archive alone would hold if both were wrong in the same way; the
    // reference is written without cancel or throw, so it pins down the content too.
    EXPECT_TRUE(thrown == referenceArchive(reports, at));
    std::string output;
    EXPECT_TRUE(unzipAccepts(thrownArchive, &output)) << output;
    EXPECT_TRUE(pythonAccepts(thrownArchive, &output)) << output;
}

// SmallBuffer has no mid-data row: its add makes just two reports, as the count at the end of
// SetProgressCallbackFromInsideChangesNothing shows.
const ThrowCase kThrowCases[] = {
    {"sliced_file_at_entry_start", Add::SlicedFile, Point::EntryStart},
    {"sliced_file_mid_data", Add::SlicedFile, Point::MidData},
    {"sliced_file_at_end_report", Add::SlicedFile, Point::EndReport},
    {"sliced_buffer_at_entry_start", Add::SlicedBuffer, Point::EntryStart},
    {"sliced_buffer_mid_data", Add::SlicedBuffer, Point::MidData},
    {"sliced_buffer_at_end_report", Add::SlicedBuffer, Point::EndReport},
    {"small_buffer_at_entry_start", Add::SmallBuffer, Point::EntryStart},
    {"small_buffer_at_end_report", Add::SmallBuffer, Point::EndReport},
    {"tree_at_entry_start", Add::Tree, Point::EntryStart},
    {"tree_mid_data", Add::Tree, Point::MidData},
    {"tree_at_end_report", Add::Tree, Point::EndReport},
};

INSTANTIATE_TEST_SUITE_P(Adds, ThrowingCallback, ::testing::ValuesIn(kThrowCases),
                         [](const ::testing::TestParamInfo<ThrowCase>& info) { return info.param.name; });

// Whatever the callback throws reaches the caller as it was thrown, a
// std::bad_alloc as the library's own does.
TEST_F(WriterCallback, AnyExceptionPassesThroughUnchanged)
{
    // The order must match the expected texts below, which are picked with the same index. The int
    // shows that a type which is not a class passes through as well.
    const std::function<void()> throwers[] = {
        [] { throw std::bad_alloc(); },
        [] { throw std::runtime_error("from the callback"); },
        [] { throw 42; },
    };
    for (std::size_t i = 0; i < 3; ++i) {
        Zipper zipper(U(""), U(""), false);
        // Each round opens a.zip again with append off, so the last check also shows that no
        // "before" of an earlier round is left.
        open(zipper, dir / "a.zip");
        zipper.SetProgressCallback([&](const Progress&) -> bool {
            throwers[i]();
            return true;
        });
        std::string caught;
        try {
            zipper.AddBufferToZip(U("x"), textBytes("x"), Zipper::DefaultCompression);
        } catch (const std::bad_alloc&) {
            caught = "bad_alloc";
        } catch (const std::runtime_error& error) {
            caught = error.what();
        } catch (int value) {
            caught = std::to_string(value);
        }
        // The extra parentheses keep the commas of the braced list from being read as separators
        // of macro arguments.
        EXPECT_EQ(caught, (std::vector<std::string>{"bad_alloc", "from the callback", "42"}[i]));
        EXPECT_EQ(zipper.LastError().code, ErrorCode::Cancelled);
        EXPECT_TRUE(zipper.CloseZip());
        EXPECT_EQ(entryNames(dir / "a.zip"), std::vector<std::string>{"before"});
    }
}

// The one call discards its archive on a throw as on a cancel: the path is
// left as it was, and error says Cancelled.
TEST_F(WriterCallback, FileorFolderLeavesThePathAsItWas)
{
    if (underValgrind())
        GTEST_SKIP() << kLargeUnderValgrind;
    const std::vector<Progress> reports = reportsOf(Add::Tree);
    for (const bool existing : {false, true}) {
        for (const Point point : {Point::EntryStart, Point::MidData, Point::EndReport}) {
            SCOPED_TRACE(std::string(existing ? "over an archive" : "no archive before") + ", point " +
                         std::to_string(static_cast<int>(point)));
            // FileorFolder is given the folder and the base, not this path. The name must match
            // the archive it makes, or the checks on this path would pass without testing
            // anything.
            const std::string archive = dir / "tree.zip";
            removeTree(archive);
            if (existing) {
                Zipper start(U(archive), U(""), false);
                ASSERT_TRUE(start.AddBufferToZip(U("old"), textBytes("old"), Zipper::DefaultCompression));
                ASSERT_TRUE(start.CloseZip());
            }
            const Bytes old = existing ? readFile(archive) : Bytes();
            // Taken after the old archive is closed and before the call, so that leftovers shows
            // just what the call adds, such as a temporary file.
            const std::vector<std::string> before = listTree(dir.path());
            const std::size_t at = reportAt(reports, Add::Tree, point);
            std::size_t calls = 0;
            Error error;
            bool passedThrough = false;
            try {
                Zipper::FileorFolder(
                    U(dir / "tree"), U(dir.path()), existing, true,
                    [&](const Progress&) {
                        if (calls++ == at)
                            throw CallbackFailure{at};
                        return true;
                    },
                    &error);
            } catch (const CallbackFailure& failure) {
                passedThrough = failure.report == at;
            }
            EXPECT_TRUE(passedThrough);
            // There is no Zipper to ask for LastError here, so error must be filled in even though
            // the call leaves by an exception.
            EXPECT_EQ(error.code, ErrorCode::Cancelled);
            if (existing)
                EXPECT_TRUE(readFile(archive) == old);
            else
                EXPECT_FALSE(exists(archive));
            EXPECT_EQ(leftovers(dir.path(), before), std::vector<std::string>());
        }
    }
}

// A call on the same Zipper from inside its callback, and what it returns.
struct InnerCall {
    const char* name;
    std::function<bool(Zipper&, const std::string& folder)> call;
};

// The files and the folder passed here exist from SetUp, so a refusal cannot be put down to a
// missing input. If they went ahead, CloseZip and Discard would end the outer archive, and OpenZip
// would turn to other.zip, which the test looks for afterwards.
const InnerCall kInnerCalls[] = {
    {"AddBufferToZip",
     [](Zipper& z, const std::string&) {
         return z.AddBufferToZip(U("inner"), textBytes("inner"), Zipper::DefaultCompression);
     }},
    {"AddFileToZip",
     [](Zipper& z, const std::string& folder) { return z.AddFileToZip(U(folder + "/small.txt"), true); }},
    {"AddFileorFolderToZip",
     [](Zipper& z, const std::string& folder) {
         return z.AddFileorFolderToZip(U(folder + "/tree/sub"), true);
     }},
    {"CopyFileToZipArchive",
     [](Zipper& z, const std::string& folder) { return z.CopyFileToZipArchive(U(folder + "/small.txt")); }},
    {"CloseZip", [](Zipper& z, const std::string&) { return z.CloseZip(); }},
    {"Discard", [](Zipper& z, const std::string&) { return z.Discard(); }},
    {"OpenZip",
     [](Zipper& z, const std::string& folder) { return z.OpenZip(U(folder + "/other.zip"), U(""), false); }},
};

struct ReentryCase {
    std::string name;
    Add outer;
    const InnerCall* inner;
};

std::ostream& operator<<(std::ostream& out, const ReentryCase& c)
{
    return out << c.name;
}

class ReentrantCall : public WriterCallback, public ::testing::WithParamInterface<ReentryCase> {
protected:
    // Runs the outer add with the inner call tried at every report, and a
    // cancel at cancelAt (none past the reports); the archive's bytes.
    Bytes runWithInnerCalls(const std::string& archive, std::size_t cancelAt, bool* result, Error* outerError)
    {
        const ReentryCase& row = GetParam();
        Zipper zipper(U(""), U(""), false);
        open(zipper, archive);
        std::size_t calls = 0;
        // Guards against endless recursion: an inner call that went ahead would report to this
        // same callback, which would start another.
        bool inside = false;
        zipper.SetProgressCallback([&](const Progress&) {
            // Reports of an inner call that went ahead try nothing more.
            if (inside)
                return true;
            inside = true;
            EXPECT_FALSE(row.inner->call(zipper, dir.path())) << "report " << calls;
            // The refusal may show in LastError only while the callback runs; after the add,
            // outerError must again be what a run without inner calls gives.
            EXPECT_EQ(zipper.LastError().code, ErrorCode::CallInProgress) << "report " << calls;
            EXPECT_TRUE(zipper.IsOpen());
            inside = false;
            return calls++ != cancelAt;
        });
        *result = add(zipper, row.outer);
        *outerError = zipper.LastError();
        EXPECT_TRUE(zipper.CloseZip());
        return readFile(archive);
    }

    // The same without any inner call.
    Bytes runPlain(const std::string& archive, std::size_t cancelAt, bool* result, Error* outerError)
    {
        Zipper zipper(U(""), U(""), false);
        open(zipper, archive);
        std::size_t calls = 0;
        zipper.SetProgressCallback([&](const Progress&) { return calls++ != cancelAt; });
        *result = add(zipper, GetParam().outer);
        *outerError = zipper.LastError();
        EXPECT_TRUE(zipper.CloseZip());
        return readFile(archive);
    }
};

TEST_P(ReentrantCall, IsRefusedAndTheOuterCallGoesOnUnharmed)
{
    if (underValgrind() && isLarge(GetParam().outer))
        GTEST_SKIP() << kLargeUnderValgrind;
    const std::vector<Progress> reports = reportsOf(GetParam().outer);
    const std::size_t middle = reportAt(reports, GetParam().outer, Point::MidData);
    // Report indices end at reports.size() - 1, so with that value no call returns false and the
    // add runs to its end. The second value stops it inside the large entry's data.
    for (const std::size_t cancelAt : {reports.size(), middle}) {
        SCOPED_TRACE(cancelAt == middle ? "cancelled in the middle" : "not cancelled");
        bool plainResult = false;
        Error plainError;
        const Bytes plain = runPlain(dir / "plain.zip", cancelAt, &plainResult, &plainError);
        // Starts as the opposite of the expected value, so a run that never sets it fails the
        // comparison. This needs runPlain to have finished first.
        bool result = !plainResult;
        Error error;
        const Bytes tried = runWithInnerCalls(dir / "tried.zip", cancelAt, &result, &error);
        EXPECT_EQ(result, plainResult);
        EXPECT_EQ(error.code, plainError.code);
        EXPECT_EQ(error.systemError, plainError.systemError);
        EXPECT_EQ(error.path.utf8(), plainError.path.utf8());
        EXPECT_TRUE(tried == plain);
        std::string output;
        EXPECT_TRUE(unzipAccepts(dir / "tried.zip", &output)) << output;
        // The inner OpenZip names this file; a refusal that came after creating it would leave it
        // here.
        EXPECT_FALSE(exists(dir / "other.zip"));
    }
}

std::vector<ReentryCase> reentryCases()
{
    std::vector<ReentryCase> cases;
    for (const auto& outer :
         {std::make_pair("sliced_buffer", Add::SlicedBuffer), std::make_pair("sliced_file", Add::SlicedFile),
          std::make_pair("tree", Add::Tree)}) {
        // By reference, since the address is stored: a copy would be gone after the iteration.
        // Three outer adds with seven calls give 21 cases, named like CloseZip_from_tree.
        for (const InnerCall& inner : kInnerCalls) {
            cases.push_back({std::string(inner.name) + "_from_" + outer.first, outer.second, &inner});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Calls, ReentrantCall, ::testing::ValuesIn(reentryCases()),
                         [](const ::testing::TestParamInfo<ReentryCase>& info) { return info.param.name; });

// Setting the callback from inside itself changes nothing: the running
// callback is not replaced, and it is still the one set afterwards.
TEST_F(WriterCallback, SetProgressCallbackFromInsideChangesNothing)
{
    if (underValgrind())
        GTEST_SKIP() << kLargeUnderValgrind;
    // The count without interference is the yardstick: had the empty callback taken effect at the
    // first report, calls would stay at 1.
    const std::size_t all = reportsOf(Add::SlicedBuffer).size();
    Zipper zipper(U(""), U(""), false);
    open(zipper, dir / "a.zip");
    std::size_t calls = 0;
    zipper.SetProgressCallback([&](const Progress&) {
        ++calls;
        zipper.SetProgressCallback(ProgressCallback());
        return true;
    });
    EXPECT_TRUE(add(zipper, Add::SlicedBuffer));
    EXPECT_EQ(calls, all);
    EXPECT_TRUE(add(zipper, Add::SmallBuffer));
    // The second add proves the callback is still set: a small buffer brings two reports, one at
    // its start and one at its end.
    EXPECT_EQ(calls, all + 2);
}

}  // namespace
