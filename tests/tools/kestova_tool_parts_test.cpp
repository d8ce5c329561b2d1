// The kestova tool's parts that decide what the user reads: the sizes,
// times, modes and ratios of the bar and the listing, and the exit status
// each library error gives. The commands themselves run from outside in
// tests/scripts/kestova_tool_test.sh.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "discarding_stream.h"
#include "exit_codes.h"
#include "listing_format.h"
#include "progress_bar.h"
#include "terminal_text.h"

namespace {

using orvel::zip::ErrorCode;

// What a name may not do on a terminal: end a row, go back over it, start
// an escape sequence, ring, or reorder the text after it.
TEST(KestovaToolTerminalText, ControlCharactersAreSpelledOut)
{
    const struct {
        std::string text;
        const char* shown;
    } cases[] = {
        {"plain/name.txt", "plain/name.txt"},
        {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.txt", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.txt"},
        {"row\nforged", "row\\nforged"},
        {"back\rover\ttab", "back\\rover\\ttab"},
        {"\x1b]0;title\x07", "\\x1B]0;title\\x07"},
        {std::string("zero\0byte", 9), "zero\\x00byte"},
        {"del\x7f", "del\\x7F"},
        // C1 controls as UTF-8, and bytes that are no UTF-8 at all.
        {"csi\xc2\x9b"
         "2J",
         "csi\\u009B2J"},
        {"latin\xe9\x9b", "latin\\xE9\\x9B"},
        {"over\xc0\xaf"
         "long",
         "over\\xC0\\xAFlong"},
        // A right-to-left override, a line separator, an isolate.
        {"txt.\xe2\x80\xae"
         "exe",
         "txt.\\u202Eexe"},
        {"a\xe2\x80\xa8"
         "b\xe2\x81\xa6"
         "c",
         "a\\u2028b\\u2066c"},
        // A backslash doubles, so that no name reads as another's escape.
        {"a\\x1B", "a\\\\x1B"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(kestova::escapedForTerminal(row.text), row.shown) << row.shown;
}

TEST(KestovaToolTerminalText, ARowIsOneLine)
{
    orvel::zip::EntryInfo entry;
    entry.name = orvel::utils::orvel_ustring("a\nb\r\x1b[2J");
    const std::string row = kestova::listingRow(entry);
    EXPECT_EQ(row.find_first_of("\n\r\x1b"), std::string::npos) << row;
    EXPECT_NE(row.find("a\\nb\\r\\x1B[2J"), std::string::npos) << row;
}

TEST(KestovaToolFormat, Bytes)
{
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {10u * 1024 * 1024, "10.0 MiB"},
        {5ull * 1024 * 1024 * 1024, "5.0 GiB"},
        // The largest count still finds a unit.
        {UINT64_MAX, "16.0 EiB"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(kestova::formatBytes(row.bytes), row.text) << row.bytes;
}

TEST(KestovaToolFormat, Durations)
{
    const struct {
        std::uint64_t seconds;
        const char* text;
    } cases[] = {{0, "0:00"},     {59, "0:59"},      {61, "1:01"},
                 {3599, "59:59"}, {3600, "1:00:00"}, {3723, "1:02:03"}};
    for (const auto& row : cases)
        EXPECT_EQ(kestova::formatDuration(row.seconds), row.text) << row.seconds;
}

TEST(KestovaToolFormat, Modes)
{
    const struct {
        std::uint32_t mode;
        bool isFolder;
        const char* text;
    } cases[] = {
        {S_IFREG | 0644, false, "-rw-r--r--"},
        {S_IFREG | 0755, false, "-rwxr-xr-x"},
        {S_IFDIR | 0750, true, "drwxr-x---"},
        {S_IFLNK | 0777, false, "lrwxrwxrwx"},
        // Permission bits alone, on an entry whose name makes it a folder.
        {0755, true, "drwxr-xr-x"},
        // No Unix mode stored: the type alone.
        {0, false, "-"},
        {0, true, "d"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(kestova::formatMode(row.mode, row.isFolder), row.text) << std::oct << row.mode;
}

TEST(KestovaToolFormat, Ratios)
{
    const struct {
        std::uint64_t size;
        std::uint64_t compressedSize;
        const char* text;
    } cases[] = {{0, 0, "0%"},     {0, 2, "0%"},       {100, 25, "75%"},
                 {100, 100, "0%"}, {100, 110, "-10%"}, {3, 1, "67%"}};
    for (const auto& row : cases)
        EXPECT_EQ(kestova::formatRatio(row.size, row.compressedSize), row.text)
            << row.size << " / " << row.compressedSize;
}

// A row starts with the two sizes and ends with the whole name, spaces and all.
TEST(KestovaToolFormat, ListingRow)
{
    orvel::zip::EntryInfo entry;
    entry.name = "folder/a name with spaces.txt";
    entry.size = 123456;
    entry.compressedSize = 1234;
    entry.mode = S_IFREG | 0600;
    const std::string row = kestova::listingRow(entry);
    EXPECT_EQ(row.substr(0, 25), "      123456         1234");
    EXPECT_NE(row.find("-rw-------"), std::string::npos) << row;
    EXPECT_EQ(row.substr(row.size() - entry.name.utf8().size()), entry.name.utf8());
    EXPECT_NE(kestova::listingTotals(5, 4, 1).find("1 entry"), std::string::npos);
    EXPECT_NE(kestova::listingTotals(5, 4, 2).find("2 entries"), std::string::npos);
}

// Every error the library can give maps to a failure, each of the kinds
// that --help names to its own status.
TEST(KestovaToolExitCodes, EveryErrorCode)
{
    const struct {
        ErrorCode code;
        kestova::ExitCode exit;
    } cases[] = {
        {ErrorCode::None, kestova::Success},
        {ErrorCode::Cancelled, kestova::Cancelled},
        {ErrorCode::NoArchiveOpen, kestova::OtherFailure},
        {ErrorCode::InvalidArgument, kestova::OtherFailure},
        {ErrorCode::NotFound, kestova::NotFound},
        {ErrorCode::NotAnArchive, kestova::BadArchive},
        {ErrorCode::InconsistentArchive, kestova::BadArchive},
        {ErrorCode::UnsupportedMethod, kestova::BadArchive},
        {ErrorCode::Encrypted, kestova::BadArchive},
        {ErrorCode::DamagedData, kestova::BadArchive},
        {ErrorCode::DataMismatch, kestova::BadArchive},
        {ErrorCode::NameRefused, kestova::BadArchive},
        {ErrorCode::LinkOnPath, kestova::BadArchive},
        {ErrorCode::ArchiveBusy, kestova::InputOutput},
        {ErrorCode::EntryTooLarge, kestova::BadArchive},
        {ErrorCode::NotRegularFile, kestova::InputOutput},
        {ErrorCode::FileChanged, kestova::InputOutput},
        {ErrorCode::ReadFailed, kestova::InputOutput},
        {ErrorCode::WriteFailed, kestova::InputOutput},
        {ErrorCode::DiskFull, kestova::InputOutput},
        {ErrorCode::PermissionDenied, kestova::PermissionDenied},
        {ErrorCode::OutOfMemory, kestova::OtherFailure},
        {ErrorCode::CallInProgress, kestova::OtherFailure},
        {ErrorCode::NotGzipData, kestova::BadArchive},
    };
    // The table holds every code, in order: a code added to the library
    // without a row here fails.
    ASSERT_EQ(sizeof cases / sizeof cases[0], static_cast<std::size_t>(ErrorCode::NotGzipData) + 1);
    for (std::size_t index = 0; index < sizeof cases / sizeof cases[0]; ++index) {
        EXPECT_EQ(static_cast<std::size_t>(cases[index].code), index);
        EXPECT_EQ(kestova::exitCodeFor(cases[index].code), cases[index].exit) << index;
    }
    // --help names every status.
    const std::string table = kestova::exitCodeTable();
    for (int status : {0, 1, 2, 3, 4, 5, 6, 130})
        EXPECT_NE(table.find("  " + std::to_string(status) + " "), std::string::npos) << status;
}

// kestova test decodes into this stream: it must take everything and stay good.
TEST(KestovaToolDiscardingStream, TakesEverything)
{
    kestova::DiscardingStream stream;
    const std::vector<char> chunk(1 << 20, 'x');
    for (int round = 0; round < 4; ++round)
        stream.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    stream.put('y');
    stream << 12345;
    EXPECT_TRUE(stream.good());
}

}  // namespace
