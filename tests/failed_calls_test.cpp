// One system call fails under the library, made to fail by strace: a stat, a
// position query, a read or a write, each in turn. Every time the result
// tells the truth: false with the code and errno of the failure, and what
// was there before kept byte for byte; or true with every byte right. An
// interrupted call (EINTR) is tried again and never fails the job.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <zip/zip.h>

#include "support/failed_call.h"
#include "support/test_support.h"
#include "support/zlib_control.h"

using namespace kestova_test;
using orvel::zip::Error;
using orvel::zip::ErrorCode;
using orvel::zip::UnZipper;
using orvel::zip::Zipper;

namespace {

const Bytes kOld = textBytes("an entry the archive held before\n");
const Bytes kNew = textBytes("an entry added now\n");
constexpr mode_t kOldMode = 0604;  // not what a new file gets under any usual umask
// More calls than any job here makes of one kind.
constexpr unsigned kMostCalls = 400;

// The jobs the probes run, each in the folder KESTOVA_FAULT_DIR.
enum class Job { Create, Append, Tree, Extract, ExtractOne, Gunzip };

const char* probeOf(Job job)
{
    switch (job) {
        case Job::Create:
            return "FailedCallProbe.DISABLED_Create";
        case Job::Append:
            return "FailedCallProbe.DISABLED_Append";
        case Job::Tree:
            return "FailedCallProbe.DISABLED_Tree";
        case Job::Extract:
            return "FailedCallProbe.DISABLED_Extract";
        case Job::ExtractOne:
            return "FailedCallProbe.DISABLED_ExtractOne";
        case Job::Gunzip:
            return "FailedCallProbe.DISABLED_Gunzip";
    }
    return "";
}

// What a probe did: its result, and LastError's code and errno.
struct Outcome {
    bool ok = false;
    int code = 0;
    int systemError = 0;
};

std::string faultFolder()
{
    const char* folder = std::getenv("KESTOVA_FAULT_DIR");
    return folder != nullptr ? folder : "";
}

void tell(bool ok, const Error& error)
{
    writeFile(faultFolder() + "/outcome", std::to_string(ok ? 1 : 0) + " " +
                                              std::to_string(static_cast<int>(error.code)) + " " +
                                              std::to_string(error.systemError));
}

Outcome outcomeIn(const std::string& folder)
{
    Outcome outcome;
    const std::string path = folder + "/outcome";
    if (std::FILE* file = std::fopen(path.c_str(), "r")) {
        int ok = 0;
        if (std::fscanf(file, "%d %d %d", &ok, &outcome.code, &outcome.systemError) == 3)
            outcome.ok = ok == 1;
        std::fclose(file);
    }
    std::remove(path.c_str());
    return outcome;
}

// Adds two entries to the archive open in zipper and closes it; the first
// failure goes to *error.
bool addAndClose(Zipper& zipper, bool opened, Error* error)
{
    const bool ok = opened && zipper.AddBufferToZip(U("new.txt"), kNew, Zipper::DefaultCompression) &&
                    zipper.AddBufferToZip(U("more.txt"), kNew, Zipper::DefaultCompression);
    if (!ok) {
        *error = zipper.LastError();
        zipper.Discard();
        return false;
    }
    const bool closed = zipper.CloseZip();
    *error = zipper.LastError();
    return closed;
}

TEST(FailedCallProbe, DISABLED_Create)
{
    Zipper zipper(U(""), U(""), false);
    Error error;
    const bool ok = addAndClose(zipper, zipper.OpenZip(U(faultFolder() + "/a.zip"), U(""), false), &error);
    tell(ok, error);
}

TEST(FailedCallProbe, DISABLED_Append)
{
    Zipper zipper(U(""), U(""), false);
    Error error;
    const bool ok = addAndClose(zipper, zipper.OpenZip(U(faultFolder() + "/a.zip"), U(""), true), &error);
    tell(ok, error);
}

TEST(FailedCallProbe, DISABLED_Tree)
{
    Error error;
    const bool ok =
        Zipper::FileorFolder(U(faultFolder() + "/tree"), U(faultFolder()), false, true, {}, &error);
    tell(ok, error);
}

TEST(FailedCallProbe, DISABLED_Extract)
{
    UnZipper reader(U(faultFolder() + "/a.zip"), U(faultFolder() + "/out"));
    const int extracted = reader.Extract();
    tell(extracted == 2, reader.LastError());
}

// One entry to a buffer, the other to a file, each looked up by name.
TEST(FailedCallProbe, DISABLED_ExtractOne)
{
    UnZipper reader(U(faultFolder() + "/a.zip"), U(faultFolder() + "/out"));
    std::vector<unsigned char> buffer;
    const bool ok = reader.ExtractFileToBuffer(U("new.txt"), &buffer) && buffer == kNew &&
                    reader.ExtractFile(U("old.txt"));
    tell(ok, reader.LastError());
}

TEST(FailedCallProbe, DISABLED_Gunzip)
{
    Error error;
    const bool ok =
        orvel::zip::ExtractGzippedFile(U(faultFolder() + "/a.gz"), U(faultFolder() + "/out.txt"), &error);
    tell(ok, error);
}

// The archive every job but Tree and Gunzip starts from, with its mode.
void writeOldArchive(const std::string& folder, Job job)
{
    Zipper zipper(U(folder + "/a.zip"), U(""), false);
    ASSERT_TRUE(zipper.AddBufferToZip(U("old.txt"), kOld, Zipper::DefaultCompression));
    if (job == Job::Extract || job == Job::ExtractOne) {
        ASSERT_TRUE(zipper.AddBufferToZip(U("new.txt"), kNew, Zipper::DefaultCompression));
    }
    ASSERT_TRUE(zipper.CloseZip());
    ASSERT_EQ(::chmod((folder + "/a.zip").c_str(), kOldMode), 0);
}

void makeTree(const std::string& folder)
{
    makeFolders(folder + "/tree/sub");
    writeFile(folder + "/tree/new.txt", kNew);
    writeFile(folder + "/tree/sub/more.txt", kNew);
}

// The names of a whole archive as Python's zipfile reads it, after checking
// every entry's CRC-32; "refused" when it refuses the archive.
std::string namesByPython(const std::string& archive)
{
    std::string names;
    const int status = runCommand(python() +
                                      " -c 'import sys, zipfile\n"
                                      "z = zipfile.ZipFile(sys.argv[1])\n"
                                      "assert z.testzip() is None\n"
                                      "print(\" \".join(sorted(z.namelist())))' " +
                                      shellQuote(archive) + " 2>/dev/null",
                                  &names);
    return status == 0 ? names : "refused";
}

bool anyReplacementLeft(const std::string& folder)
{
    std::string found;
    runCommand("ls -A " + shellQuote(folder) + " | grep -c '^\\.kestova-'", &found);
    return std::atoi(found.c_str()) > 0;
}

struct FailedCallCase {
    const char* name;
    Job job;
    FailedCall call;  // path relative to the job's folder
};

void PrintTo(const FailedCallCase& row, std::ostream* out)
{
    *out << row.name;
}

class FailedCallTest : public ::testing::TestWithParam<FailedCallCase> {
protected:
    static void SetUpTestSuite()
    {
        if (!haveProgram("strace"))
            GTEST_FAIL() << "strace is needed (scripts/setup.sh installs it)";
    }

    // Judges one run of a job in folder, with what was there before.
    void judge(const std::string& folder, const Outcome& outcome, const Bytes& before, unsigned nth)
    {
        const FailedCallCase& row = GetParam();
        const std::string where =
            std::string(row.call.syscalls) + " call " + std::to_string(nth) + " failing";
        EXPECT_FALSE(anyReplacementLeft(folder)) << where;
        if (row.call.error == EINTR) {
            EXPECT_TRUE(outcome.ok) << where << ": an interrupted call was not tried again";
        }
        if (!outcome.ok) {
            EXPECT_NE(outcome.code, static_cast<int>(ErrorCode::None)) << where;
            EXPECT_EQ(outcome.systemError, row.call.error) << where << ", code " << outcome.code;
            // An I/O error is told as one: not as a damaged archive, a
            // missing file or a refused access.
            const bool ioCode = outcome.code == static_cast<int>(ErrorCode::ReadFailed) ||
                                outcome.code == static_cast<int>(ErrorCode::WriteFailed);
            EXPECT_TRUE(row.call.error != EIO || ioCode) << where << ", code " << outcome.code;
        }
        switch (row.job) {
            case Job::Create:
            case Job::Append: {
                const std::string archive = folder + "/a.zip";
                if (!outcome.ok) {
                    EXPECT_EQ(readFile(archive), before) << where << ": the old archive changed";
                    break;
                }
                const std::string kept =
                    row.job == Job::Append ? "more.txt new.txt old.txt\n" : "more.txt new.txt\n";
                EXPECT_EQ(namesByPython(archive), kept) << where;
                struct stat status;
                ASSERT_EQ(::stat(archive.c_str(), &status), 0);
                EXPECT_EQ(status.st_mode & 07777, kOldMode) << where << ": the archive's mode was lost";
                break;
            }
            case Job::Tree:
                // A tree that fails is still archived as far as it can be
                // read.
                if (outcome.ok) {
                    EXPECT_EQ(namesByPython(folder + "/tree.zip"), "tree/new.txt tree/sub/more.txt\n")
                        << where;
                } else if (exists(folder + "/tree.zip")) {
                    EXPECT_NE(namesByPython(folder + "/tree.zip"), "refused") << where;
                }
                break;
            case Job::Extract:
            case Job::ExtractOne:
                if (outcome.ok) {
                    EXPECT_EQ(readFile(folder + "/out/old.txt"), kOld) << where;
                    if (row.job == Job::Extract) {
                        EXPECT_EQ(readFile(folder + "/out/new.txt"), kNew) << where;
                    }
                } else {
                    EXPECT_EQ(outcome.code, static_cast<int>(ErrorCode::ReadFailed)) << where;
                }
                break;
            case Job::Gunzip:
                if (outcome.ok) {
                    EXPECT_EQ(readFile(folder + "/out.txt"), kOld) << where;
                } else {
                    EXPECT_EQ(outcome.code, static_cast<int>(ErrorCode::ReadFailed)) << where;
                    EXPECT_FALSE(exists(folder + "/out.txt")) << where;
                }
                break;
        }
    }
};

TEST_P(FailedCallTest, TellsTheTruthWhicheverCallFails)
{
    const FailedCallCase& row = GetParam();
    const std::string probe = probeOf(row.job);
    unsigned failed = 0;
    for (unsigned nth = 1; nth <= kMostCalls; ++nth) {
        TempDir folder;
        if (row.job == Job::Tree)
            makeTree(folder.path());
        else if (row.job == Job::Gunzip)
            writeFile(folder / "a.gz", gzipMember(kOld));
        else
            writeOldArchive(folder.path(), row.job);
        const Bytes before = exists(folder / "a.zip") ? readFile(folder / "a.zip") : Bytes();
        FailedCall call = row.call;
        if (!call.path.empty())
            call.path = folder / call.path;
        const bool injected = runProbeWithFailedCall(probe, call, nth, folder.path());
        judge(folder.path(), outcomeIn(folder.path()), before, nth);
        if (!injected)
            break;
        ++failed;
        if (HasFailure())
            break;
    }
    EXPECT_GT(failed, 0u) << "no call was made to fail: the job makes none of " << row.call.syscalls;
}

std::vector<FailedCallCase> failedCallCases()
{
    return {
        // The archive's status, asked before an append or a create over it.
        {"AppendStat", Job::Append, {"newfstatat", EIO, "a.zip"}},
        {"CreateStat", Job::Create, {"newfstatat", EIO, "a.zip"}},
        {"CreateAccess", Job::Create, {"faccessat,faccessat2", EIO, "a.zip"}},
        // The archive's records, read before an append.
        {"AppendRead", Job::Append, {"pread64,read", EIO, "a.zip"}},
        // Position queries while the archive is written.
        {"CreateSeek", Job::Create, {"lseek", EIO, ""}},
        {"AppendSeek", Job::Append, {"lseek", EIO, ""}},
        // Every write interrupted in turn.
        {"CreateInterrupted", Job::Create, {"write,pwrite64,ftruncate,fsync", EINTR, ""}},
        {"AppendInterrupted", Job::Append, {"write,pwrite64,copy_file_range,ftruncate,fsync", EINTR, ""}},
        // The status of the folder being added.
        {"TreeStat", Job::Tree, {"newfstatat", EIO, "tree"}},
        // The archive's end records and entries, read to extract.
        {"ExtractRead", Job::Extract, {"pread64,read", EIO, "a.zip"}},
        {"ExtractOneRead", Job::ExtractOne, {"pread64,read", EIO, "a.zip"}},
        {"GunzipRead", Job::Gunzip, {"pread64,read", EIO, "a.gz"}},
        // Every write of the outputs interrupted in turn.
        {"ExtractInterrupted", Job::Extract, {"write,pwrite64,ftruncate,fsync", EINTR, ""}},
        {"GunzipInterrupted", Job::Gunzip, {"write,pwrite64,fallocate,ftruncate,fsync", EINTR, ""}},
    };
}

INSTANTIATE_TEST_SUITE_P(Calls, FailedCallTest, ::testing::ValuesIn(failedCallCases()),
                         [](const ::testing::TestParamInfo<FailedCallCase>& info) {
                             return info.param.name;
                         });

}  // namespace
