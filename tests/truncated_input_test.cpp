// Another process may cut a gzip source or an archive short while the
// library decodes a large member or entry from it. The library must never
// die of it (a page of a mapped input truncated away faults with SIGBUS on
// its next touch): each call runs in a child, which must exit on its own,
// with true and every byte right (the data was read before the cut) or
// false with a reason, the old destination as it was and no hidden file
// beside it. The cut comes from a watcher thread truncating the file by
// its path, on a descriptor of its own, when the call's new file appears
// beside the destination or once its space is reserved (the decode starts
// right after), or from the progress callback at the entry's first report.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include <zip/zip.h>

#include "support/child_process.h"
#include "support/file_tree.h"
#include "support/test_support.h"
#include "support/zip_builder.h"
#include "support/zlib_control.h"

namespace {

using namespace kestova_test;
using orvel::zip::Error;
using orvel::zip::ErrorCode;
using orvel::zip::UnZipper;

// The destination's name in its folder: the gzip output's, or the entry's.
const char kDestination[] = "large.bin";
const Bytes kPrevious = textBytes("the file there before");

// Enough that decoding it takes far longer than the watcher takes to see
// the new file; about half of it deflates away.
const Bytes& content()
{
    static const Bytes data = pseudoRandomBytes(std::size_t{32} << 20, 31, 40);
    return data;
}

enum class Moment {
    kCreated,      // the call's new file appears beside the destination
    kReserved,     // that file has its space (the decode comes next)
    kFirstReport,  // the entry's first progress report
};

// Truncates input to a page when moment comes for a new file in folder
// (other than the destination), until the call is over.
class Truncator {
public:
    Truncator(std::string folder, std::string input, Moment moment)
        : folder_(std::move(folder)), input_(std::move(input)), moment_(moment)
    {
        if (moment_ != Moment::kFirstReport)
            watcher_ = std::thread([this] { watch(); });
    }
    ~Truncator()
    {
        done_ = true;
        if (watcher_.joinable())
            watcher_.join();
    }
    Truncator(const Truncator&) = delete;
    Truncator& operator=(const Truncator&) = delete;

    void cut() { cut_ = ::truncate(input_.c_str(), 4096) == 0; }
    bool didCut() const { return cut_; }

private:
    bool momentCame() const
    {
        DIR* listing = ::opendir(folder_.c_str());
        if (listing == nullptr)
            return false;
        bool came = false;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name == "." || name == ".." || name == kDestination)
                continue;
            struct stat status;
            came = moment_ == Moment::kCreated ||
                   (::stat((folder_ + "/" + name).c_str(), &status) == 0 && status.st_size > 0);
            if (came)
                break;
        }
        ::closedir(listing);
        return came;
    }

    void watch()
    {
        while (!done_) {
            if (momentCame()) {
                cut();
                return;
            }
        }
    }

    const std::string folder_;
    const std::string input_;
    const Moment moment_;
    std::atomic<bool> done_{false};
    std::atomic<bool> cut_{false};
    std::thread watcher_;
};

enum class Input { kGzipSource, kArchive };

struct Case {
    const char* name;
    Input input;
    Moment moment;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

const Case kCases[] = {
    {"gzip_source_cut_as_the_output_is_made", Input::kGzipSource, Moment::kCreated},
    {"gzip_source_cut_once_the_output_is_reserved", Input::kGzipSource, Moment::kReserved},
    {"archive_cut_as_the_file_is_made", Input::kArchive, Moment::kCreated},
    {"archive_cut_once_the_file_is_reserved", Input::kArchive, Moment::kReserved},
    {"archive_cut_at_the_entry_s_first_report", Input::kArchive, Moment::kFirstReport},
};

// The child's exit status: the call's result and its code, and whether the
// file was cut while the call ran.
constexpr int kSucceeded = 0x80;
constexpr int kCutInTime = 0x40;

class TruncatedInput : public ::testing::TestWithParam<Case> {};

TEST_P(TruncatedInput, NeverEndsTheProcess)
{
    if (underValgrind())
        GTEST_SKIP() << "tens of megabytes of inflate: the sanitizer build runs this";
    TempDir dir;
    const std::string out = dir / "out";
    makeFolders(out);
    const bool gzip = GetParam().input == Input::kGzipSource;
    const std::string input = dir / (gzip ? "in.gz" : "in.zip");
    const Bytes whole = gzip ? gzipMember(content(), 1) : buildZip({deflatedEntry(kDestination, content())});
    writeFile(input, whole);
    // A file is at the destination, so that the new one is made beside it.
    const std::string destination = out + "/" + kDestination;
    writeFile(destination, kPrevious);

    const auto attempt = [&] {
        return runInChild(ChildLimits(), [&] {
            Truncator truncator(out, input, GetParam().moment);
            bool ok = false;
            ErrorCode code = ErrorCode::None;
            if (gzip) {
                Error error;
                ok = orvel::zip::ExtractGzippedFile(U(input), U(destination), &error);
                code = error.code;
            } else {
                UnZipper reader(U(input), U(out));
                if (GetParam().moment == Moment::kFirstReport)
                    reader.SetProgressCallback([&](const orvel::zip::Progress&) {
                        if (!truncator.didCut())
                            truncator.cut();
                        return true;
                    });
                ok = reader.ExtractFile(U(kDestination));
                code = reader.LastError().code;
            }
            return (ok ? kSucceeded : 0) | (truncator.didCut() ? kCutInTime : 0) | static_cast<int>(code);
        });
    };
    // A watcher that a busy machine keeps waiting may see its moment only
    // once the call is over: then the call is made again, as it was.
    int status = -1;
    for (int attempts = 0; attempts < 5; ++attempts) {
        status = attempt();
        ASSERT_NE(status, -1) << "the child did not exit on its own (SIGBUS from a mapped input cut short?)";
        if ((status & kCutInTime) != 0)
            break;
        writeFile(input, whole);
        writeFile(destination, kPrevious);
    }
    const bool ok = (status & kSucceeded) != 0;
    const auto code = static_cast<ErrorCode>(status & ~(kSucceeded | kCutInTime));
    EXPECT_NE(status & kCutInTime, 0) << "every call ended before the cut: nothing was tried";
    if (ok) {
        EXPECT_EQ(code, ErrorCode::None);
        EXPECT_TRUE(readFile(destination) == content()) << "true, and every byte right";
    } else {
        EXPECT_NE(code, ErrorCode::None);
        if (gzip) {
            EXPECT_EQ(code, ErrorCode::ReadFailed);
        }
        EXPECT_TRUE(readFile(destination) == kPrevious);
    }
    EXPECT_EQ(leftovers(out, {kDestination}), std::vector<std::string>()) << "a hidden file left behind";
}

INSTANTIATE_TEST_SUITE_P(Moments, TruncatedInput, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
