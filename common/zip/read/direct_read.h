#pragma once

#include <cstddef>
#include <cstdint>

#include <zip/io/buffered_file.h>
#include <zip/format/central_directory.h>
#include <zip/read/data_check.h>
#include <zip/read/entry_sink.h>

namespace orvel {
namespace zip {
namespace detail {

enum class DirectOutcome {
    kDone,         // all the data delivered, its length and CRC-32 as stored
    kWriteFailed,  // the sink refused a write
    kNotDone,      // anything else
};

// How a direct read ended. On kNotDone, delivered counts the bytes that went
// out: whole windows at the start of the entry, which reading it through
// minizip delivers too, and which a second reading must skip; failure is the
// code for the entry: -3 for damaged data, -1 for a failed read, -104 when
// out of memory, -105 for a length or CRC-32 that does not match.
struct DirectRead {
    DirectOutcome outcome = DirectOutcome::kNotDone;
    std::uint64_t delivered = 0;
    int failure = 0;  // UNZ_OK
};

// Compressed data is read in pieces as large as the largest window, so that
// most inflate calls fill a whole window: zlib copies the end of every
// call's output into its history, and 16 KiB of input per call makes that
// copy and the call overhead a large part of the work.
constexpr std::size_t kInputPiece = 256 * 1024;

// What a direct read works with: the archive's file, where the entry's data
// starts in it, and a window of the reader's for sinks without memory of
// their own (a multiple of kReadChunk).
struct DirectSource {
    BufferedFile* file;
    std::uint64_t dataStart;
    unsigned char* window;
    std::size_t windowSize;
};

// Reads a stored or deflated entry straight from the archive's file in
// large pieces. minizip feeds inflate 16 KiB at a time and computes CRC-32
// with zlib on top of the sink's own check; without both, large entries
// take about a quarter less time. minizip 1.1 cannot read ZIP64 entries at
// all.
//
// Delivers whole windows as they fill, and the last one only once the data
// has ended at exactly the stored size with the stored CRC-32.
DirectRead readDirectly(const DirectSource& source, const EntryRecord& entry, EntrySink* sink,
                        DataCheck* check);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
