// The stdio file-function table the library supplies: fill_fopen_filefunc
// must install the library's own seven functions (minizip 1.1 has private
// ones of its own), and each must map its arguments onto stdio exactly.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zip/stdio_filefunc.h>

#include "support/minizip_control.h"

namespace {

using namespace kestova_test;

// The shared object that holds code at this address.
std::string objectOf(const void* address)
{
    Dl_info info;
    // dladdr returns 0 when no loaded object contains the address, and the name is used only once
    // it is known not to be null.
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return "";
    return info.dli_fname;
}

// The function type is deduced, so one helper serves all seven signatures. Turning a function
// pointer into an object pointer is only conditionally supported in C++, but POSIX systems with
// dladdr allow it.
template <typename Function>
const void* address(Function function)
{
    return reinterpret_cast<const void*>(function);
}

TEST(FillFopenFilefunc, InstallsTheLibrarysSevenFunctionsInOrder)
{
    zlib_filefunc_def table;
    // The pattern fills every member with a value that is neither null nor a real function, so a
    // member the call leaves unset fails its check, opaque included.
    std::memset(&table, 0xAB, sizeof table);
    fill_fopen_filefunc(&table);
    EXPECT_EQ(table.zopen_file, &fopen_file_func);
    EXPECT_EQ(table.zread_file, &fread_file_func);
    EXPECT_EQ(table.zwrite_file, &fwrite_file_func);
    EXPECT_EQ(table.ztell_file, &ftell_file_func);
    EXPECT_EQ(table.zseek_file, &fseek_file_func);
    EXPECT_EQ(table.zclose_file, &fclose_file_func);
    EXPECT_EQ(table.zerror_file, &ferror_file_func);
    EXPECT_EQ(table.opaque, nullptr);
}

// The call above resolves to whichever fill_fopen_filefunc the loader found
// first; both it and the functions it installs must be the library's.
TEST(FillFopenFilefunc, ResolvesToTheLibraryNotMinizip)
{
    zlib_filefunc_def table;
    fill_fopen_filefunc(&table);
    const std::string library = objectOf(address(&fill_fopen_filefunc));
    EXPECT_NE(library.find("libKestova"), std::string::npos) << library;
    // Each pointer is looked up by itself, because a table could mix functions from two shared
    // objects and still work.
    for (const void* function :
         {address(table.zopen_file), address(table.zread_file), address(table.zwrite_file),
          address(table.ztell_file), address(table.zseek_file), address(table.zclose_file),
          address(table.zerror_file)}) {
        EXPECT_EQ(objectOf(function), library);
    }
}

// One row of the mode table. When opens is false the test returns early, so canRead, canWrite and
// truncates count only for rows that open.
struct OpenCase {
    std::string name;
    int mode;
    bool fileExists;
    bool opens;
    bool canRead;
    bool canWrite;
    bool truncates;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of the raw bytes of the struct.
void PrintTo(const OpenCase& c, std::ostream* os)
{
    *os << c.name;
}

class FopenModes : public ::testing::TestWithParam<OpenCase> {};

// Read-only mode bits give "rb", else the existing-file bit gives "r+b",
// else the create bit gives "wb"; anything else opens nothing.
TEST_P(FopenModes, MapsModeBitsToStdioModes)
{
    const OpenCase& c = GetParam();
    TempDir dir;
    const std::string path = dir / "file";
    if (c.fileExists)
        writeFile(path, "0123456789");

    std::FILE* file = static_cast<std::FILE*>(fopen_file_func(nullptr, path.c_str(), c.mode));
    ASSERT_EQ(file != nullptr, c.opens);
    if (file == nullptr) {
        // A refused open must leave the directory as it was: update_missing, for example, must not
        // create the file it failed to find.
        EXPECT_EQ(exists(path), c.fileExists) << "a file was created";
        return;
    }
    char byte = 0;
    EXPECT_EQ(fread_file_func(nullptr, file, &byte, 1) == 1, c.canRead);
    // On an update stream C requires a positioning call between a read and a following write.
    // Seeking to the end also makes the write append, so existing content keeps its length and the
    // size check below can tell truncation apart.
    std::fseek(file, 0, SEEK_END);
    // stdio buffers the byte, so the flush is what shows that it can reach the file. On a
    // read-only stream fwrite already returns 0 and the flush is skipped.
    EXPECT_EQ(fwrite_file_func(nullptr, file, "X", 1) == 1 && std::fflush(file) == 0, c.canWrite);
    EXPECT_EQ(fclose_file_func(nullptr, file), 0);
    const Bytes after = readFile(path);
    // With ten bytes at the start, create_replaces ends with just the one written, update_existing
    // with eleven and read_existing with ten still.
    if (c.truncates)
        EXPECT_LE(after.size(), 1u);
    else
        EXPECT_GE(after.size(), 10u);
}

constexpr int kRead = ZLIB_FILEFUNC_MODE_READ;
constexpr int kWrite = ZLIB_FILEFUNC_MODE_WRITE;
constexpr int kExisting = ZLIB_FILEFUNC_MODE_EXISTING;
constexpr int kCreate = ZLIB_FILEFUNC_MODE_CREATE;

// The rows with several bits pin down the precedence: read with the create bit still opens
// read-only and keeps the content, while read and write together do not count as read-only and go
// on to the existing-file bit.
INSTANTIATE_TEST_SUITE_P(
    Table, FopenModes,
    ::testing::Values(
        // name, mode, file exists, opens, can read, can write, truncates
        OpenCase{"read_existing", kRead | kExisting, true, true, true, false, false},
        OpenCase{"read_without_flags", kRead, true, true, true, false, false},
        OpenCase{"read_with_create_bit", kRead | kCreate, true, true, true, false, false},
        OpenCase{"read_missing", kRead | kExisting, false, false, false, false, false},
        OpenCase{"update_existing", kWrite | kExisting, true, true, true, true, false},
        OpenCase{"update_missing", kWrite | kExisting, false, false, false, false, false},
        OpenCase{"read_write_existing", kRead | kWrite | kExisting, true, true, true, true, false},
        OpenCase{"create_new", kWrite | kCreate, false, true, false, true, true},
        OpenCase{"create_replaces", kWrite | kCreate, true, true, false, true, true},
        OpenCase{"write_without_flags", kWrite, true, false, false, false, false},
        OpenCase{"no_bits", 0, true, false, false, false, false}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return info.param.name; });

// The mode is one that opens an existing file, so the null name alone accounts for the refusal.
TEST(FopenFileFunc, NullNameOpensNothing)
{
    EXPECT_EQ(fopen_file_func(nullptr, nullptr, kRead | kExisting), nullptr);
}

TEST(FseekFileFunc, OriginsAndResults)
{
    TempDir dir;
    writeFile(dir / "f", "0123456789");
    std::FILE* file = std::fopen((dir / "f").c_str(), "rb");
    ASSERT_NE(file, nullptr);

    EXPECT_EQ(fseek_file_func(nullptr, file, 3, ZLIB_FILEFUNC_SEEK_SET), 0);
    EXPECT_EQ(ftell_file_func(nullptr, file), 3);
    EXPECT_EQ(fseek_file_func(nullptr, file, 2, ZLIB_FILEFUNC_SEEK_CUR), 0);
    EXPECT_EQ(ftell_file_func(nullptr, file), 5);
    // The offset parameter is unsigned, so -1 arrives as the largest uLong and has to become a
    // negative long again for fseek: 5 - 1 gives 4.
    EXPECT_EQ(fseek_file_func(nullptr, file, static_cast<uLong>(-1L), ZLIB_FILEFUNC_SEEK_CUR), 0);
    EXPECT_EQ(ftell_file_func(nullptr, file), 4);
    EXPECT_EQ(fseek_file_func(nullptr, file, 0, ZLIB_FILEFUNC_SEEK_END), 0);
    EXPECT_EQ(ftell_file_func(nullptr, file), 10);

    // Neither a failing fseek nor an unknown origin moves the stream.
    EXPECT_EQ(fseek_file_func(nullptr, file, static_cast<uLong>(-20L), ZLIB_FILEFUNC_SEEK_END), -1);
    // The three origins are 0, 1 and 2, so 3 is the first value outside them.
    EXPECT_EQ(fseek_file_func(nullptr, file, 1, 3), -1);
    EXPECT_EQ(ftell_file_func(nullptr, file), 10);
    std::fclose(file);
}

TEST(StdioFileFuncs, ReadWriteErrorAndClose)
{
    TempDir dir;
    writeFile(dir / "f", "abcdef");
    std::FILE* file = std::fopen((dir / "f").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char buffer[16] = {};
    // Sixteen bytes are asked for and six exist. The short count means end of file, not an error,
    // so the indicator checked next is still clear. The zeroed rest of the buffer terminates the
    // string for the comparison.
    EXPECT_EQ(fread_file_func(nullptr, file, buffer, sizeof buffer), 6u);
    EXPECT_STREQ(buffer, "abcdef");
    EXPECT_EQ(ferror_file_func(nullptr, file), 0);
    // Writing to a stream opened for reading sets its error indicator.
    EXPECT_EQ(fwrite_file_func(nullptr, file, "x", 1), 0u);
    EXPECT_NE(ferror_file_func(nullptr, file), 0);
    EXPECT_EQ(fclose_file_func(nullptr, file), 0);
}

// The table as minizip uses it: an archive written and read back by name.
TEST(StdioFileFuncs, MinizipWritesAndReadsThroughTheTable)
{
    TempDir dir;
    const std::string path = dir / "t.zip";
    zlib_filefunc_def table;
    fill_fopen_filefunc(&table);

    zipFile writer = zipOpen2(path.c_str(), APPEND_STATUS_CREATE, nullptr, &table);
    ASSERT_NE(writer, nullptr);
    zip_fileinfo info;
    std::memset(&info, 0, sizeof info);
    ASSERT_EQ(zipOpenNewFileInZip(writer, "hello.txt", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(writer, "hello, world", 12), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(writer), ZIP_OK);
    // Closing writes the central directory, which the reader needs to find the entry, so it must
    // succeed before the archive is opened again.
    ASSERT_EQ(zipClose(writer, nullptr), ZIP_OK);

    unzFile reader = unzOpen2(path.c_str(), &table);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(readEntry(reader, "hello.txt"), textBytes("hello, world"));
    EXPECT_EQ(unzClose(reader), UNZ_OK);
}

}  // namespace
