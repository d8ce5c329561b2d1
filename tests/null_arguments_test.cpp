// Null pointers across the public calls follow the one rule of zip.h: null
// with a length of 0 is empty data; null where data must be read or a result
// put makes the call fail before it reads or writes anything; the two
// optional pointers (ExtractFileToOStream's stream, filetime's dosDate) do
// what their comments say. One row per call and null argument; after each,
// the archive being written, the extraction folder, the gzip output, the
// caller's stream and a plain file are checked for anything the call left.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <minizip/ioapi.h>
#include <zip/stdio_filefunc.h>
#include <zip/unzattach.h>
#include <zip/zip.h>

#include "support/memory_streams.h"
#include "support/file_tree.h"
#include "support/process_state.h"
#include "support/test_support.h"

namespace {

using namespace kestova_test;
using orvel::zip::UnZipper;
using orvel::zip::Zipper;

const Bytes kTen = textBytes("0123456789");
const Bytes kPlainText = textBytes("plain text\n");
const Bytes kGzipOutputBefore = {1, 2, 3};
constexpr unsigned long kRunningCrc = 0xCBF43926;

// Everything a row may touch, made fresh for each row.
struct Workspace {
    TempDir folder;
    const std::string sourceArchive = folder / "source.zip";
    const std::string writtenArchive = folder / "written.zip";
    const std::string destination = folder / "out";
    const std::string plainFile = folder / "plain.txt";
    Zipper zipper{U(writtenArchive), U(""), false};
    std::vector<unsigned char> gzipOutput = kGzipOutputBefore;
    CountingStream stream{makeArchive({{"ten.txt", kTen}})};
    std::FILE* file = nullptr;

    Workspace()
    {
        writeFile(sourceArchive, makeArchive({{"ten.txt", kTen}}));
        makeFolders(destination);
        writeFile(plainFile, kPlainText);
        file = std::fopen(plainFile.c_str(), "r+b");
    }
    ~Workspace()
    {
        if (file != nullptr)
            std::fclose(file);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    UnZipper reader() const { return UnZipper(U(sourceArchive), U(destination)); }
};

struct NullCase {
    std::string name;  // the call and its null argument
    long expected;     // the result the rule gives; a pointer as 0 or 1
    std::function<long(Workspace&)> call;
    // What the call may leave behind: entries in the archive being written
    // and files in the extraction folder. Nothing else may change.
    std::vector<std::string> entriesWritten = {};
    std::vector<std::string> filesMade = {};
};

void PrintTo(const NullCase& row, std::ostream* os)
{
    *os << row.name;
}

long isSet(const void* pointer)
{
    return pointer != nullptr ? 1 : 0;
}

const std::vector<NullCase>& nullCases()
{
    static const std::vector<NullCase> rows = {
        // Writer.
        {"AddBufferToZip_NullDataWithLength", false,
         [](Workspace& w) {
             return w.zipper.AddBufferToZip(U("entry"), nullptr, 10, Zipper::DefaultCompression);
         }},
        {"AddBufferToZip_NullDataWithLengthAndNoArchive", false,
         [](Workspace&) {
             Zipper closed(U(""), U(""), false);
             return closed.AddBufferToZip(U("entry"), nullptr, 10, Zipper::DefaultCompression);
         }},
        {"AddBufferToZip_NullDataWithLengthZero",
         true,
         [](Workspace& w) {
             return w.zipper.AddBufferToZip(U("empty"), nullptr, 0, Zipper::DefaultCompression);
         },
         {"empty"}},
        {"filetime_NullDate", 0,
         [](Workspace& w) {
             unsigned long dosDate = 0;
             return static_cast<long>(filetime(U(w.plainFile), nullptr, &dosDate));
         }},
        {"filetime_NullDosDate", 1,
         [](Workspace& w) {
             tm_zip date{};
             return static_cast<long>(filetime(U(w.plainFile), &date, nullptr));
         }},
        // Reader.
        {"ExtractFileToBuffer_NullBuffer", false,
         [](Workspace& w) { return w.reader().ExtractFileToBuffer(U("ten.txt"), nullptr); }},
        {"ExtractFileToOStream_NullStreamWritesTheFile",
         true,
         [](Workspace& w) { return w.reader().ExtractFileToOStream(U("ten.txt"), nullptr); },
         {},
         {"ten.txt"}},
        // Gzip and checksum.
        {"ExtractGzippedBuffer_NullDataWithLength", false,
         [](Workspace& w) { return orvel::zip::ExtractGzippedBuffer(nullptr, 10, &w.gzipOutput); }},
        {"ExtractGzippedBuffer_NullDataWithLengthZero", false,
         [](Workspace& w) { return orvel::zip::ExtractGzippedBuffer(nullptr, 0, &w.gzipOutput); }},
        {"ExtractGzippedBuffer_NullOutput", false,
         [](Workspace&) {
             const Bytes member = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
             return orvel::zip::ExtractGzippedBuffer(member.data(), member.size(), nullptr);
         }},
        {"CalculateCrc32_NullDataWithCount", 0,
         [](Workspace&) { return static_cast<long>(orvel::zip::CalculateCrc32(kRunningCrc, nullptr, 10)); }},
        {"CalculateCrc32_NullDataWithCountZero", 0,
         [](Workspace&) { return static_cast<long>(orvel::zip::CalculateCrc32(kRunningCrc, nullptr, 0)); }},
        // Attaching to a stream.
        {"unzAttach_NullStream", 0,
         [](Workspace& w) {
             const zlib_filefunc_def table = w.stream.table();
             return isSet(unzAttach(nullptr, &table));
         }},
        {"unzAttach_NullTable", 0, [](Workspace& w) { return isSet(unzAttach(w.stream.stream(), nullptr)); }},
        {"unzDetach_NullFile", 0, [](Workspace&) { return isSet(unzDetach(nullptr)); }},
        {"unzDetach_NullHandle", 0,
         [](Workspace&) {
             unzFile handle = nullptr;
             return isSet(unzDetach(&handle));
         }},
        // The stdio file functions.
        {"fill_fopen_filefunc_NullTable", 0,
         [](Workspace&) {
             fill_fopen_filefunc(nullptr);
             return 0L;
         }},
        {"fopen_file_func_NullName", 0,
         [](Workspace&) { return isSet(fopen_file_func(nullptr, nullptr, ZLIB_FILEFUNC_MODE_READ)); }},
        {"fread_file_func_NullStream", 0,
         [](Workspace&) {
             unsigned char buffer[4];
             return static_cast<long>(fread_file_func(nullptr, nullptr, buffer, sizeof buffer));
         }},
        {"fread_file_func_NullBuffer", 0,
         [](Workspace& w) { return static_cast<long>(fread_file_func(nullptr, w.file, nullptr, 4)); }},
        {"fwrite_file_func_NullStream", 0,
         [](Workspace&) { return static_cast<long>(fwrite_file_func(nullptr, nullptr, "abcd", 4)); }},
        {"fwrite_file_func_NullBuffer", 0,
         [](Workspace& w) { return static_cast<long>(fwrite_file_func(nullptr, w.file, nullptr, 4)); }},
        {"ftell_file_func_NullStream", -1, [](Workspace&) { return ftell_file_func(nullptr, nullptr); }},
        {"fseek_file_func_NullStream", -1,
         [](Workspace&) { return fseek_file_func(nullptr, nullptr, 0, ZLIB_FILEFUNC_SEEK_SET); }},
        {"fclose_file_func_NullStream", EOF,
         [](Workspace&) { return static_cast<long>(fclose_file_func(nullptr, nullptr)); }},
        {"ferror_file_func_NullStream", 1,
         [](Workspace&) { return static_cast<long>(ferror_file_func(nullptr, nullptr)); }},
    };
    return rows;
}

class NullArguments : public ::testing::TestWithParam<NullCase> {};

TEST_P(NullArguments, FollowTheRule)
{
    const NullCase& row = GetParam();
    Workspace w;
    long result = 0;
    // A reader that extracted nothing reports so on standard output as it
    // closes; that is not what is judged here.
    capturedStdout([&] { result = row.call(w); });
    EXPECT_EQ(result, row.expected);

    ASSERT_TRUE(w.zipper.CloseZip());
    EXPECT_EQ(entryNames(w.writtenArchive), row.entriesWritten);
    EXPECT_EQ(listTree(w.destination), row.filesMade);
    EXPECT_EQ(w.gzipOutput, kGzipOutputBefore);
    EXPECT_EQ(w.stream.counts().total(), 0);
    ASSERT_NE(w.file, nullptr);
    EXPECT_EQ(std::ftell(w.file), 0L) << "nothing read from or written to the plain file";
    std::fclose(w.file);
    w.file = nullptr;
    EXPECT_EQ(readFile(w.plainFile), kPlainText);
}

INSTANTIATE_TEST_SUITE_P(Table, NullArguments, ::testing::ValuesIn(nullCases()),
                         [](const ::testing::TestParamInfo<NullCase>& info) { return info.param.name; });

}  // namespace
