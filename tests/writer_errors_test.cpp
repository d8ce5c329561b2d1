// The writer's refusals, each driven by a real cause (a full disk through
// RLIMIT_FSIZE, an unprivileged user, a lock held, a FIFO, a missing file),
// and the code, errno and path that LastError gives for it. Every case runs
// in a child process, which may change what the process may do.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zip/zip.h>

#include "support/changing_file.h"
#include "support/child_process.h"
#include "support/test_support.h"

using namespace kestova_test;
using orvel::zip::Error;
using orvel::zip::ErrorCode;
using orvel::zip::Zipper;

namespace {

// What a call gave: its result and the error it left.
struct Outcome {
    // Most rows expect false here, but the adds with no archive open expect true together with an
    // error, so neither field can be worked out from the other.
    bool result = false;
    Error error;
};

// Taking the zipper by reference lets a row write the tested call as the first argument: arguments
// are evaluated before the body runs, so LastError is read after the call has left its error.
Outcome outcomeOf(bool result, const Zipper& zipper)
{
    return {result, zipper.LastError()};
}

// The path an error should name: none, a path in the test's folder, or a
// name as given (an entry's, or a path outside the folder).
struct ExpectedPath {
    // InFolder makes the test join name to the temporary folder. The other two kinds compare name
    // just as it stands, which for None is an empty path.
    enum Kind { None, InFolder, Entry } kind;
    std::string name;
};
const ExpectedPath kNoPath{ExpectedPath::None, ""};
ExpectedPath inFolder(const std::string& name)
{
    return {ExpectedPath::InFolder, name};
}
ExpectedPath entry(const std::string& name)
{
    return {ExpectedPath::Entry, name};
}

// The table is built before any temporary folder exists, so setup and act receive the folder as an
// argument and path holds a name relative to it.
struct ErrorCase {
    const char* name;
    ChildLimits limits;
    // Runs in the parent without the row's limits, so it can create files that the child may then
    // not read, write or outgrow.
    std::function<void(const TempDir&)> setup;   // as root, before the child
    // Must return its outcome, not assert, because the child reports to the parent only through
    // its exit status.
    std::function<Outcome(const TempDir&)> act;  // in the child
    bool result;
    ErrorCode code;
    // Compared exactly, so a refusal that comes from no failed system call must leave 0 and not
    // some stale errno.
    int systemError;  // 0: none
    ExpectedPath path;
};

// By name: printing the raw bytes would read the padding, which memcheck
// counts as an error in every child the test forks.
void PrintTo(const ErrorCase& c, std::ostream* out)
{
    *out << c.name;
}

// Mode bits do not stop root, so each row that expects EACCES has to run its child as another
// user.
ChildLimits unprivileged()
{
    ChildLimits limits;
    limits.dropPrivileges = true;
    return limits;
}

ChildLimits fileSizeLimit(std::uint64_t bytes)
{
    ChildLimits limits;
    limits.fileSizeLimit = bytes;
    return limits;
}

// A std::function without a target throws when called, and the test calls setup for every row, so
// rows that need no files name this instead.
void nothing(const TempDir&) {}

// An archive at path holding two small entries.
void writeSmallArchive(const std::string& path)
{
    Zipper zipper(U(path), U(""), false);
    zipper.AddBufferToZip(U("one"), textBytes("one"), Zipper::DefaultCompression);
    zipper.AddBufferToZip(U("two"), textBytes("two"), Zipper::DefaultCompression);
    zipper.CloseZip();
}

// Adds with an archive open at dir/out.zip.
Outcome withArchive(const TempDir& dir, const std::function<bool(Zipper&)>& add)
{
    // The archive lies beside the inputs in the test's folder, so a row can tell by the path
    // whether the error blames the input or out.zip.
    Zipper zipper(U(dir / "out.zip"), U(dir.path()), false);
    // A failed open gives its own error, which names out.zip, so it does not pass for the refusal
    // of an input.
    if (!zipper.IsOpen())
        return outcomeOf(false, zipper);
    // The outcome is taken while the zipper is still open, so it holds the add's error and nothing
    // that ending the archive may do later.
    const bool result = add(zipper);
    return outcomeOf(result, zipper);
}

// A tree whose folder a and file b.txt its user may not read.
void unreadableTree(const TempDir& dir)
{
    // The contents are written first and the modes cleared last. Only c.txt stays readable, so a
    // walk over the tree meets two failures, and the rows expect the one of tree/a.
    makeFolders(dir / "tree/a");
    writeFile(dir / "tree/a/inside.txt", "inside");
    writeFile(dir / "tree/b.txt", "b");
    writeFile(dir / "tree/c.txt", "c");
    ::chmod((dir / "tree/a").c_str(), 0);
    ::chmod((dir / "tree/b.txt").c_str(), 0);
}

// Built on the first call and kept for the whole run. The rows copy kNoPath, which therefore has
// to be defined above this function.
const std::vector<ErrorCase>& cases()
{
    static const std::vector<ErrorCase> table = {
        // OpenZip
        {"OpenAnEmptyPath", ChildLimits(), nothing,
         [](const TempDir&) {
             // A constructor returns no result to check, so these rows construct with an empty
             // path, which opens nothing, and then test an explicit OpenZip.
             Zipper zipper(U(""), U(""), false);
             return outcomeOf(zipper.OpenZip(U(""), U(""), false), zipper);
         },
         false, ErrorCode::InvalidArgument, 0, kNoPath},
        {"OpenAFolder", ChildLimits(), [](const TempDir& dir) { makeFolders(dir / "folder"); },
         [](const TempDir& dir) {
             Zipper zipper(U(""), U(""), false);
             return outcomeOf(zipper.OpenZip(U(dir / "folder"), U(""), false), zipper);
         },
         false, ErrorCode::NotRegularFile, EISDIR, inFolder("folder")},
        {"OpenInAMissingFolder", ChildLimits(), nothing,
         [](const TempDir& dir) {
             Zipper zipper(U(""), U(""), false);
             return outcomeOf(zipper.OpenZip(U(dir / "missing/a.zip"), U(""), false), zipper);
         },
         false, ErrorCode::NotFound, ENOENT, inFolder("missing/a.zip")},
        {"OpenInAFolderWithoutWritePermission", unprivileged(),
         [](const TempDir& dir) {
             // Mode 0555 still lets the user search the folder, so the refusal concerns creating
             // a.zip in it. The error names the archive, not the folder.
             makeFolders(dir / "ro");
             ::chmod((dir / "ro").c_str(), 0555);
         },
         [](const TempDir& dir) {
             Zipper zipper(U(""), U(""), false);
             return outcomeOf(zipper.OpenZip(U(dir / "ro/a.zip"), U(""), false), zipper);
         },
         false, ErrorCode::PermissionDenied, EACCES, inFolder("ro/a.zip")},
        {"OpenOverAReadOnlyFile", unprivileged(),
         [](const TempDir& dir) {
             // The folder itself is writable by everyone, so it is the file's own mode 0444 that
             // refuses the open.
             writeSmallArchive(dir / "ro.zip");
             ::chmod((dir / "ro.zip").c_str(), 0444);
         },
         [](const TempDir& dir) {
             Zipper zipper(U(""), U(""), false);
             return outcomeOf(zipper.OpenZip(U(dir / "ro.zip"), U(""), false), zipper);
         },
         false, ErrorCode::PermissionDenied, EACCES, inFolder("ro.zip")},
        {"AppendToAFileThatIsNoArchive", ChildLimits(),
         [](const TempDir& dir) { writeFile(dir / "text.zip", "no archive"); },
         [](const TempDir& dir) {
             // The text is 10 bytes long, shorter than the 22 bytes of the smallest end record, so
             // no archive can be found in it.
             Zipper zipper(U(""), U(""), false);
             return outcomeOf(zipper.OpenZip(U(dir / "text.zip"), U(""), true), zipper);
         },
         false, ErrorCode::NotAnArchive, 0, inFolder("text.zip")},
        {"AppendToAnArchiveThatCountsAnEntryTooMany", ChildLimits(),
         [](const TempDir& dir) {
             writeSmallArchive(dir / "bad.zip");
             Bytes bytes = readFile(dir / "bad.zip");
             // The end record's two entry counts, without a comment.
             bytes[bytes.size() - 22 + 8] += 1;
             // Both counts go from 2 to 3, at offsets 8 and 10 of the 22-byte end record. They
             // still agree with each other, so only a comparison with the directory's two entries
             // shows the error.
             bytes[bytes.size() - 22 + 10] += 1;
             writeFile(dir / "bad.zip", bytes);
         },
         [](const TempDir& dir) {
             Zipper zipper(U(""), U(""), false);
             return outcomeOf(zipper.OpenZip(U(dir / "bad.zip"), U(""), true), zipper);
         },
         false, ErrorCode::InconsistentArchive, 0, inFolder("bad.zip")},
        {"AppendWhileAnotherHoldsTheLock", ChildLimits(),
         [](const TempDir& dir) { writeSmallArchive(dir / "a.zip"); },
         [](const TempDir& dir) {
             // flock belongs to the open file description, not to the process, so this lock also
             // conflicts with a lock taken through a second open in the same child.
             const int held = ::open((dir / "a.zip").c_str(), O_RDONLY | O_CLOEXEC);
             // Without the lock the case would prove nothing. Returning true contradicts the row's
             // false, so the row fails instead of passing by accident.
             if (held < 0 || ::flock(held, LOCK_EX | LOCK_NB) != 0)
                 return Outcome{true, Error()};
             Zipper zipper(U(""), U(""), false);
             // Kept in a variable so that the call is over before close releases the lock.
             const Outcome outcome = outcomeOf(zipper.OpenZip(U(dir / "a.zip"), U(""), true), zipper);
             ::close(held);
             return outcome;
         },
         false, ErrorCode::ArchiveBusy, 0, inFolder("a.zip")},

        // Adds with no archive open: true, as documented, with the reason.
        {"AddAFileWithNoArchiveOpen", ChildLimits(),
         [](const TempDir& dir) { writeFile(dir / "a.txt", "a"); },
         [](const TempDir& dir) {
             Zipper zipper(U(""), U(""), false);
             return outcomeOf(zipper.AddFileToZip(U(dir / "a.txt"), false), zipper);
         },
         true, ErrorCode::NoArchiveOpen, 0, kNoPath},
        {"AddATreeWithNoArchiveOpen", ChildLimits(),
         [](const TempDir& dir) { writeFile(dir / "a.txt", "a"); },
         [](const TempDir& dir) {
             Zipper zipper(U(""), U(""), false);
             return outcomeOf(zipper.AddFileorFolderToZip(U(dir.path()), false), zipper);
         },
         true, ErrorCode::NoArchiveOpen, 0, kNoPath},
        {"AddABufferWithNoArchiveOpen", ChildLimits(), nothing,
         [](const TempDir&) {
             Zipper zipper(U(""), U(""), false);
             return outcomeOf(zipper.AddBufferToZip(U("b"), textBytes("b"), Zipper::DefaultCompression),
                              zipper);
         },
         true, ErrorCode::NoArchiveOpen, 0, kNoPath},
        {"CopyWithNoArchiveOpen", ChildLimits(), [](const TempDir& dir) { writeFile(dir / "a.txt", "a"); },
         [](const TempDir& dir) {
             // Unlike the three adds above, this call is expected to return false when no archive
             // is open, with the same code.
             Zipper zipper(U(""), U(""), false);
             return outcomeOf(zipper.CopyFileToZipArchive(U(dir / "a.txt")), zipper);
         },
         false, ErrorCode::NoArchiveOpen, 0, kNoPath},

        // Files
        {"AddAMissingFile", ChildLimits(), nothing,
         [](const TempDir& dir) {
             return withArchive(dir,
                                [&](Zipper& zipper) { return zipper.AddFileToZip(U(dir / "gone"), false); });
         },
         false, ErrorCode::NotFound, ENOENT, inFolder("gone")},
        {"AddAFifo", ChildLimits(), [](const TempDir& dir) { ::mkfifo((dir / "fifo").c_str(), 0600); },
         [](const TempDir& dir) {
             // Opening a FIFO for reading normally blocks until a writer comes, and none ever does
             // here, so a writer that simply opened it would hang the case.
             return withArchive(dir,
                                [&](Zipper& zipper) { return zipper.AddFileToZip(U(dir / "fifo"), false); });
         },
         false, ErrorCode::NotRegularFile, 0, inFolder("fifo")},
        {"AddAFileItsUserMayNotRead", unprivileged(),
         [](const TempDir& dir) {
             writeFile(dir / "secret", "secret");
             ::chmod((dir / "secret").c_str(), 0);
         },
         [](const TempDir& dir) {
             return withArchive(
                 dir, [&](Zipper& zipper) { return zipper.AddFileToZip(U(dir / "secret"), false); });
         },
         false, ErrorCode::PermissionDenied, EACCES, inFolder("secret")},
        {"AddAFileWhoseReadFails", ChildLimits(), nothing,
         [](const TempDir& dir) {
             // A regular file by its status whose first byte, at address 0,
             // cannot be read: EIO.
             return withArchive(
                 dir, [](Zipper& zipper) { return zipper.AddFileToZip(U("/proc/self/mem"), false); });
         },
         false, ErrorCode::ReadFailed, EIO, entry("/proc/self/mem")},
        {"AddAFileTooLargeForTheArchive", ChildLimits(),
         [](const TempDir& dir) {
             // Sparse: its size is all that is looked at.
             const int file = ::open((dir / "huge").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
             // If the file could not be created, the add would find nothing and the row would fail
             // on its code. The length set is 5 GiB, or 5,368,709,120 bytes, more than a 32-bit
             // size field can hold.
             if (file >= 0) {
                 (void)::ftruncate(file, off_t{5} << 30);
                 ::close(file);
             }
         },
         [](const TempDir& dir) {
             return withArchive(dir,
                                [&](Zipper& zipper) { return zipper.AddFileToZip(U(dir / "huge"), false); });
         },
         false, ErrorCode::EntryTooLarge, 0, inFolder("huge")},
        {"AddAFileThatKeepsChanging", ChildLimits(),
         [](const TempDir& dir) { writeFile(dir / "changing", pseudoRandomBytes(10u << 20, 3)); },
         [](const TempDir& dir) {
             // Has to live through the whole add. As a local declared before the return, it is
             // destroyed only after withArchive has given its outcome.
             const KeepsChanging changing(dir / "changing");
             return withArchive(
                 dir, [&](Zipper& zipper) { return zipper.AddFileToZip(U(dir / "changing"), false); });
         },
         false, ErrorCode::FileChanged, 0, inFolder("changing")},
        {"AddAFileOnAFullDisk", fileSizeLimit(1u << 20),
         [](const TempDir& dir) { writeFile(dir / "random", pseudoRandomBytes(3u << 20, 4)); },
         [](const TempDir& dir) {
             // The input is 3 MiB of pseudo-random bytes, which deflate hardly shrinks, so the
             // output must pass the 1 MiB limit. Setup could write the input because the limit
             // binds only the child.
             return withArchive(
                 dir, [&](Zipper& zipper) { return zipper.AddFileToZip(U(dir / "random"), false); });
         },
         false, ErrorCode::DiskFull, EFBIG, inFolder("out.zip")},
        {"AFailureIsForgottenByTheNextCall", ChildLimits(),
         [](const TempDir& dir) { writeFile(dir / "a.txt", "a"); },
         [](const TempDir& dir) {
             // The second add runs only if the first one failed, and true needs both. The expected
             // code None then shows that the success cleared the first error.
             return withArchive(dir, [&](Zipper& zipper) {
                 return !zipper.AddFileToZip(U(dir / "gone"), false) &&
                        zipper.AddFileToZip(U(dir / "a.txt"), false);
             });
         },
         true, ErrorCode::None, 0, kNoPath},

        // Buffers
        {"AddANullBufferWithALength", ChildLimits(), nothing,
         [](const TempDir& dir) {
             return withArchive(dir, [](Zipper& zipper) {
                 // No file is involved with buffers, so the error's path holds the entry's name.
                 return zipper.AddBufferToZip(U("null"), nullptr, 5, Zipper::DefaultCompression);
             });
         },
         false, ErrorCode::InvalidArgument, 0, entry("null")},
        {"AddABufferWithACompressionOutsideTheEnum", ChildLimits(), nothing,
         [](const TempDir& dir) {
             return withArchive(dir, [](Zipper& zipper) {
                 return zipper.AddBufferToZip(U("odd"), textBytes("odd"),
                                              static_cast<Zipper::ZipCompression>(7));
             });
         },
         false, ErrorCode::InvalidArgument, 0, entry("odd")},
        {"AddABufferTooLargeForTheArchive", ChildLimits(), nothing,
         [](const TempDir& dir) {
             // Refused before a byte is read.
             const unsigned char one = 0;
             return withArchive(dir, [&](Zipper& zipper) {
                 // Only one byte stands behind the pointer for a stated length of 5,368,709,120,
                 // so the size has to be judged before the data is touched.
                 return zipper.AddBufferToZip(U("huge"), &one, 5ul << 30, Zipper::DefaultCompression);
             });
         },
         false, ErrorCode::EntryTooLarge, 0, entry("huge")},

        // Trees
        {"AddATreeWithAFolderItsUserMayNotRead", unprivileged(), unreadableTree,
         [](const TempDir& dir) {
             return withArchive(
                 dir, [&](Zipper& zipper) { return zipper.AddFileorFolderToZip(U(dir / "tree"), true); });
         },
         false, ErrorCode::PermissionDenied, EACCES, inFolder("tree/a")},
        {"FileorFolderTellsTheFirstFailure", unprivileged(), unreadableTree,
         [](const TempDir& dir) {
             // FileorFolder is static and leaves no zipper to ask, so its error comes back through
             // the last argument.
             Outcome outcome;
             outcome.result = Zipper::FileorFolder(U(dir / "tree"), U(dir.path()), false, true,
                                                   orvel::zip::ProgressCallback(), &outcome.error);
             return outcome;
         },
         false, ErrorCode::PermissionDenied, EACCES, inFolder("tree/a")},

        // CloseZip
        {"CloseWithNothingOpen", ChildLimits(), nothing,
         [](const TempDir&) {
             Zipper zipper(U(""), U(""), false);
             return outcomeOf(zipper.CloseZip(), zipper);
         },
         true, ErrorCode::None, 0, kNoPath},
        {"CloseOnAFullDisk", ChildLimits(),
         [](const TempDir& dir) {
             Zipper zipper(U(dir / "reference.zip"), U(""), false);
             // Name, data and compression must match the child's entry exactly, since the child
             // derives its limit from this archive's size. The zipper is destroyed when setup
             // returns, before the child measures the file.
             zipper.AddBufferToZip(U("a"), pseudoRandomBytes(2000, 1), Zipper::DefaultCompression);
         },
         [](const TempDir& dir) {
             // Room for the entry, not for the directory that ends the
             // archive: stdio holds the last bytes until the close.
             std::signal(SIGXFSZ, SIG_IGN);
             // Set here and not through ChildLimits because the size is known only after setup.
             // Ending 10 bytes short cuts into the 22-byte end record, so everything before it
             // still fits. With SIGXFSZ ignored, the write returns EFBIG instead of killing the
             // child.
             const rlimit limit{readFile(dir / "reference.zip").size() - 10,
                                readFile(dir / "reference.zip").size() - 10};
             ::setrlimit(RLIMIT_FSIZE, &limit);
             Zipper zipper(U(dir / "closed.zip"), U(""), false);
             // An add that already fails would be the wrong failure, so it returns true, which the
             // row does not expect.
             if (!zipper.AddBufferToZip(U("a"), pseudoRandomBytes(2000, 1), Zipper::DefaultCompression))
                 return outcomeOf(true, zipper);
             return outcomeOf(zipper.CloseZip(), zipper);
         },
         false, ErrorCode::DiskFull, EFBIG, inFolder("closed.zip")},
    };
    return table;
}

class WriterErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(WriterErrors, GiveTheirCodeErrnoAndPath)
{
    const ErrorCase& row = GetParam();
    TempDir dir;
    // The unprivileged user works in the folder, and the parent removes it.
    ::chmod(dir.path().c_str(), 0777);
    row.setup(dir);
    // Worked out before the fork, so the child's comparison and the parent's failure message use
    // the same path.
    const std::string expectedPath =
        row.path.kind == ExpectedPath::InFolder ? dir / row.path.name : row.path.name;
    // The child has its own copy of memory, where a failed gtest check would be lost to the
    // parent. It therefore compares for itself, prints the actual values to stderr and hands back
    // 0 or 1.
    const int status = runInChild(row.limits, [&] {
        const Outcome outcome = row.act(dir);
        const bool matches = outcome.result == row.result && outcome.error.code == row.code &&
                             outcome.error.systemError == row.systemError &&
                             outcome.error.path.utf8() == expectedPath;
        if (!matches)
            std::fprintf(stderr, "result %d, code %d, errno %d, path \"%s\": %s\n", outcome.result ? 1 : 0,
                         static_cast<int>(outcome.error.code), outcome.error.systemError,
                         outcome.error.path.utf8().c_str(), outcome.error.message().c_str());
        return matches ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "expected result " << row.result << ", code " << static_cast<int>(row.code)
                         << ", errno " << row.systemError << ", path \"" << expectedPath << "\"";
    // Everything back to its owner's reach, for the folder's removal.
    runCommand("chmod -R u+rwx " + shellQuote(dir.path()));
}

// gtest appends the row's name to the test's name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, WriterErrors, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// Messages name the code, the path and the system's words.
TEST(ErrorMessage, NamesWhatFailedThePathAndTheSystemsWords)
{
    TempDir dir;
    Zipper zipper(U(dir / "a.zip"), U(""), false);
    // A successful open leaves no error, and message still gives words for that state.
    EXPECT_EQ(zipper.LastError().message(), "no error");
    EXPECT_FALSE(zipper.AddFileToZip(U(dir / "gone"), false));
    // Compared whole, so the order of code, path and system text is fixed too. The words in
    // brackets are the system's text for ENOENT.
    EXPECT_EQ(zipper.LastError().message(), "not found: " + (dir / "gone") + " (No such file or directory)");
}

}  // namespace
