// choosePath: the readers each kind of entry goes to, in order. One row per
// kind, at both sides of every limit that decides (one read window, the
// whole-entry limit, sizes the compressed data could produce), so that a
// change of policy shows here as a changed row.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <zip/format/central_directory.h>
#include <zip/format/entry_methods.h>
#include <zip/format/bounds.h>
#include <zip/format/whole_entry.h>
#include <zip/read/read_path.h>

namespace {

using orvel::zip::detail::choosePath;
using orvel::zip::detail::EntryRecord;
using orvel::zip::detail::kDeflateMostExpansion;
using orvel::zip::detail::kDeflateSlack;
using orvel::zip::detail::kFlagEncrypted;
using orvel::zip::detail::kMethodDeflated;
using orvel::zip::detail::kMethodStored;
using orvel::zip::detail::kReadWindow;
using orvel::zip::detail::kWholeEntryLimit;
using orvel::zip::detail::ReadPath;

// Compression method 12 is bzip2 in the ZIP format. The table uses it as a well-formed method that
// is neither stored nor deflated.
constexpr std::uint16_t kMethodBzip2 = 12;
// The shift starts from a 64-bit one, so row sizes past the 32-bit limit stay exact: 6 * kGiB is
// 6442450944, above 4294967295.
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// The readers in order, as the rows spell them.
std::string describe(const ReadPath& path)
{
    // Refusal is tested first and returned alone, so a refused path is never spelled with reader
    // names.
    if (path.refused())
        return "refused";
    std::string readers;
    // Appends to readers by reference and puts the separator only between names. With the first
    // and last flags set the result is "whole inflate, minizip"; with none set it is an empty
    // string, which matches no row.
    const auto add = [&readers](bool used, const char* name) {
        if (!used)
            return;
        if (!readers.empty())
            readers += ", ";
        readers += name;
    };
    // The order of the names comes from these three calls, not from path, so every row has to list
    // its readers in this order.
    add(path.wholeInflate, "whole inflate");
    add(path.direct, "direct");
    add(path.minizip, "minizip");
    return readers;
}

// Rows fill this by position. The two sizes share a type, as do the two ZIP64 flags, so a swapped
// pair still compiles and tests another case.
struct PathCase {
    std::string name;
    std::uint16_t method;
    std::uint16_t flags;
    std::uint64_t compressedSize;
    std::uint64_t uncompressedSize;
    bool zip64;       // in the central record
    bool localZip64;  // in the local header only
    // Compared as text with what describe returns, so spelling and the ", " separators must match
    // exactly.
    std::string readers;
};

// Makes a failing row show its name; the suite has no name generator, so the tests themselves are
// only numbered.
void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReaderPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(ReaderPath, ChoosesTheReadersOfTheRow)
{
    const PathCase& row = GetParam();
    // Only sizes, flags and method are filled in and no archive is built, so rows of several GiB
    // cost nothing.
    EntryRecord entry;
    entry.method = row.method;
    entry.flags = row.flags;
    entry.compressedSize = row.compressedSize;
    entry.uncompressedSize = row.uncompressedSize;
    entry.zip64 = row.zip64;
    // The local header's ZIP64 mark travels beside the record, because entry.zip64 holds only the
    // central one. No row sets both.
    const ReadPath path = choosePath(entry, row.localZip64);
    EXPECT_EQ(describe(path), row.readers);
    // Checked in both directions: true for "minizip" alone, false for "direct, minizip" and for
    // "refused".
    EXPECT_EQ(path.minizipOnly(), row.readers == "minizip");
}

// The largest uncompressed size ten bytes of deflated data could produce;
// one more is only a claim.
constexpr std::uint64_t kSmallInput = 10;
// The slack is added once, after the multiplication. This value and the one above it must stay
// within kReadWindow, because their rows without ZIP64 expect no direct reader, and direct joins
// once an entry passes one window.
constexpr std::uint64_t kMostFromSmallInput = kSmallInput * kDeflateMostExpansion + kDeflateSlack;

// Whole inflate needs a deflated entry that is not empty, both sizes within kWholeEntryLimit, and
// an uncompressed size its data could produce. Direct joins past one window or for ZIP64, and
// minizip drops out for ZIP64. So 1000 bytes giving 5000 go to "whole inflate, minizip", but to
// "whole inflate, direct" once either ZIP64 flag is set. Stored entries skip the size checks: 10
// bytes claiming 1000 still go to minizip.
INSTANTIATE_TEST_SUITE_P(
    Table, ReaderPath,
    ::testing::Values(
        // Data we cannot turn back into the file, whatever its sizes.
        PathCase{"encrypted_stored", kMethodStored, kFlagEncrypted, 100, 100, false, false, "refused"},
        PathCase{"encrypted_deflated", kMethodDeflated, kFlagEncrypted, 100, 1000, false, false, "refused"},
        PathCase{"encrypted_zip64", kMethodDeflated, kFlagEncrypted, 5 * kGiB, 6 * kGiB, true, false,
                 "refused"},
        PathCase{"bzip2", kMethodBzip2, 0, 100, 1000, false, false, "refused"},
        PathCase{"bzip2_zip64", kMethodBzip2, 0, 5 * kGiB, 6 * kGiB, true, false, "refused"},

        // Stored: minizip, however large, until ZIP64.
        PathCase{"stored_empty", kMethodStored, 0, 0, 0, false, false, "minizip"},
        PathCase{"stored_small", kMethodStored, 0, 1000, 1000, false, false, "minizip"},
        PathCase{"stored_past_one_window", kMethodStored, 0, kReadWindow + 1, kReadWindow + 1, false, false,
                 "minizip"},
        PathCase{"stored_past_the_whole_limit", kMethodStored, 0, 100 * kMiB, 100 * kMiB, false, false,
                 "minizip"},
        PathCase{"stored_sizes_implausible", kMethodStored, 0, 10, 1000, false, false, "minizip"},
        PathCase{"stored_zip64_central", kMethodStored, 0, 5 * kGiB, 5 * kGiB, true, false, "direct"},
        PathCase{"stored_zip64_local", kMethodStored, 0, 1000, 1000, false, true, "direct"},

        // Deflated within one window.
        PathCase{"deflated_empty", kMethodDeflated, 0, 2, 0, false, false, "minizip"},
        PathCase{"deflated_one_byte", kMethodDeflated, 0, 3, 1, false, false, "whole inflate, minizip"},
        PathCase{"deflated_small", kMethodDeflated, 0, 30000, 100000, false, false, "whole inflate, minizip"},
        PathCase{"deflated_one_window", kMethodDeflated, 0, 1000, kReadWindow, false, false,
                 "whole inflate, minizip"},
        PathCase{"deflated_most_from_its_data", kMethodDeflated, 0, kSmallInput, kMostFromSmallInput, false,
                 false, "whole inflate, minizip"},
        PathCase{"deflated_more_than_its_data_makes", kMethodDeflated, 0, kSmallInput,
                 kMostFromSmallInput + 1, false, false, "minizip"},

        // Deflated past one window.
        PathCase{"deflated_one_window_and_a_byte", kMethodDeflated, 0, 1000, kReadWindow + 1, false, false,
                 "whole inflate, direct, minizip"},
        PathCase{"deflated_at_the_whole_limit", kMethodDeflated, 0, kMiB, kWholeEntryLimit, false, false,
                 "whole inflate, direct, minizip"},
        PathCase{"deflated_past_the_whole_limit", kMethodDeflated, 0, kMiB, kWholeEntryLimit + 1, false,
                 false, "direct, minizip"},
        PathCase{"deflated_compressed_past_the_whole_limit", kMethodDeflated, 0, kWholeEntryLimit + 1,
                 kWholeEntryLimit, false, false, "direct, minizip"},
        PathCase{"deflated_large", kMethodDeflated, 0, 100 * kMiB, 300 * kMiB, false, false,
                 "direct, minizip"},
        PathCase{"deflated_past_one_window_more_than_its_data_makes", kMethodDeflated, 0, kSmallInput,
                 kReadWindow + 1, false, false, "direct, minizip"},

        // ZIP64: minizip cannot read it.
        PathCase{"deflated_zip64_central_small", kMethodDeflated, 0, 1000, 5000, true, false,
                 "whole inflate, direct"},
        PathCase{"deflated_zip64_local_small", kMethodDeflated, 0, 1000, 5000, false, true,
                 "whole inflate, direct"},
        PathCase{"deflated_zip64_past_one_window", kMethodDeflated, 0, kMiB, 2 * kMiB, true, false,
                 "whole inflate, direct"},
        PathCase{"deflated_zip64_large", kMethodDeflated, 0, 5 * kGiB, 6 * kGiB, true, false, "direct"},
        PathCase{"deflated_zip64_empty", kMethodDeflated, 0, 2, 0, true, false, "direct"},
        PathCase{"deflated_zip64_more_than_its_data_makes", kMethodDeflated, 0, kSmallInput,
                 kMostFromSmallInput + 1, false, true, "direct"}));

}  // namespace
