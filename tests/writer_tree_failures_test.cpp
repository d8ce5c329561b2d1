// Every file a tree leaves out is named: Failures() after
// AddFileorFolderToZip, and the failures list of the one-call FileorFolder,
// hold each folder that could not be read and each file that could not,
// not only the first, which is all LastError can keep. Permission bits stop
// reads only for a user who is not root, so each case runs in a child that
// gives up root; the child writes what it saw to a file for the parent to
// judge.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <zip/zip.h>

#include "support/child_process.h"
#include "support/test_support.h"

namespace {

using namespace kestova_test;
using orvel::zip::Error;
using orvel::zip::ErrorCode;
using orvel::zip::Zipper;

// The failures as lines: "code path", the path made relative to the tree's
// folder, and the result of the call first.
std::string describe(bool result, const std::vector<Error>& failures, const std::string& root)
{
    std::ostringstream text;
    text << (result ? "true" : "false") << "\n";
    for (const Error& failure : failures) {
        std::string path = failure.path.utf8();
        if (path.compare(0, root.size() + 1, root + "/") == 0)
            path = path.substr(root.size() + 1);
        text << static_cast<int>(failure.code) << " " << path << "\n";
    }
    return text.str();
}

struct LeftOutCase {
    const char* what;
    std::vector<std::string> closed;  // made unreadable (mode 0), below the tree
    std::vector<std::string> failed;  // what the failures name, in order
    std::vector<std::string> kept;    // the entries the archive still holds
};

void PrintTo(const LeftOutCase& c, std::ostream* out)
{
    *out << c.what;
}

// How the tree is archived: the member calls, or the one call.
enum class Calls { kMember, kOneCall };

void PrintTo(Calls calls, std::ostream* out)
{
    *out << (calls == Calls::kMember ? "AddFileorFolderToZip" : "FileorFolder");
}

class TreeFailures : public ::testing::TestWithParam<std::tuple<LeftOutCase, Calls>> {
protected:
    void SetUp() override
    {
        makeFolders(dir / "tree/sub/deeper");
        makeFolders(dir / "tree/closed");
        writeFile(dir / "tree/a.txt", "a");
        writeFile(dir / "tree/b.txt", "b");
        writeFile(dir / "tree/sub/c.txt", "c");
        writeFile(dir / "tree/sub/deeper/d.txt", "d");
        writeFile(dir / "tree/closed/e.txt", "e");
        // The unprivileged child writes the archive and its report here.
        ASSERT_EQ(runCommand("chmod -R a+rwX " + shellQuote(dir.path())), 0);
    }

    TempDir dir;
};

TEST_P(TreeFailures, EveryFileLeftOutIsNamed)
{
    const LeftOutCase& c = std::get<0>(GetParam());
    const Calls calls = std::get<1>(GetParam());
    const std::string root = dir / "tree";
    for (const std::string& path : c.closed)
        ASSERT_EQ(chmod((root + "/" + path).c_str(), 0), 0) << path;

    ChildLimits limits;
    limits.dropPrivileges = true;
    const int child = runInChild(limits, [&] {
        bool result = false;
        std::vector<Error> failures;
        if (calls == Calls::kMember) {
            Zipper writer(U(dir / "out.zip"), U(root), false);
            result = writer.AddFileorFolderToZip(U(root), true);
            failures = writer.Failures();
            if (!failures.empty() && writer.LastError().code != failures.front().code)
                return 2;  // LastError is the first of them
            writer.CloseZip();
        } else {
            Error first;
            result = Zipper::FileorFolder(U(root), U(root), false, true, nullptr, &first, &failures);
            if (!failures.empty() && first.code != failures.front().code)
                return 2;
        }
        std::ofstream(dir / "report.txt") << describe(result, failures, root);
        return 0;
    });
    for (const std::string& path : c.closed)
        ASSERT_EQ(chmod((root + "/" + path).c_str(), 0755), 0);
    ASSERT_EQ(child, 0);

    std::string expected = c.failed.empty() ? "true\n" : "false\n";
    for (const std::string& path : c.failed)
        expected += std::to_string(static_cast<int>(ErrorCode::PermissionDenied)) + " " + path + "\n";
    const Bytes report = readFile(dir / "report.txt");
    EXPECT_EQ(std::string(report.begin(), report.end()), expected);
    const std::string archive = calls == Calls::kMember ? dir / "out.zip" : root + ".zip";
    EXPECT_EQ(entryNames(archive), c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TreeFailures,
    ::testing::Combine(::testing::Values(LeftOutCase{"nothing closed",
                                                     {},
                                                     {},
                                                     {"a.txt", "b.txt", "closed/e.txt", "sub/c.txt",
                                                      "sub/deeper/d.txt"}},
                                         LeftOutCase{"two unreadable files",
                                                     {"a.txt", "sub/c.txt"},
                                                     {"a.txt", "sub/c.txt"},
                                                     {"b.txt", "closed/e.txt", "sub/deeper/d.txt"}},
                                         LeftOutCase{"two unreadable folders",
                                                     {"closed", "sub/deeper"},
                                                     {"closed", "sub/deeper"},
                                                     {"a.txt", "b.txt", "sub/c.txt"}},
                                         LeftOutCase{"folders first, then files, each in the order met",
                                                     {"b.txt", "sub/c.txt", "closed", "sub/deeper"},
                                                     {"closed", "sub/deeper", "b.txt", "sub/c.txt"},
                                                     {"a.txt"}}),
                       ::testing::Values(Calls::kMember, Calls::kOneCall)));

// A cancel ends the list: the failures before it stay, and the cancel is
// the last of them, though LastError then says only Cancelled.
TEST(TreeFailuresCancelled, TheFailuresBeforeACancelStay)
{
    TempDir dir;
    const std::string root = dir / "tree";
    makeFolders(root);
    writeFile(root + "/a.txt", "a");
    writeFile(root + "/b.txt", "b");
    writeFile(root + "/c.txt", "c");
    ASSERT_EQ(runCommand("chmod -R a+rwX " + shellQuote(dir.path())), 0);
    ASSERT_EQ(chmod((root + "/a.txt").c_str(), 0), 0);

    ChildLimits limits;
    limits.dropPrivileges = true;
    const int child = runInChild(limits, [&] {
        Zipper writer(U(dir / "out.zip"), U(root), false);
        writer.SetProgressCallback(
            [](const orvel::zip::Progress& progress) { return progress.current.utf8() != "b.txt"; });
        const bool result = writer.AddFileorFolderToZip(U(root), true);
        if (writer.LastError().code != ErrorCode::Cancelled)
            return 2;
        std::ofstream(dir / "report.txt") << describe(result, writer.Failures(), root);
        return 0;
    });
    ASSERT_EQ(chmod((root + "/a.txt").c_str(), 0644), 0);
    ASSERT_EQ(child, 0);
    const Bytes report = readFile(dir / "report.txt");
    const std::string expected = "false\n" + std::to_string(static_cast<int>(ErrorCode::PermissionDenied)) +
                                 " a.txt\n" + std::to_string(static_cast<int>(ErrorCode::Cancelled)) +
                                 " b.txt\n";
    EXPECT_EQ(std::string(report.begin(), report.end()), expected);
}

}  // namespace
