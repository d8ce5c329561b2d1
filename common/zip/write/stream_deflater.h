#pragma once

#include <cstdint>
#include <memory>

#include <minizip/zip.h>
#include <zlib.h>

#include <zip/io/zlib_stream.h>
#include <zip/write/raw_entry.h>

namespace orvel {
namespace zip {
namespace detail {

// Deflates an entry itself, streaming, and hands minizip the finished data
// in raw mode, so that one zlib state serves every entry of a Zipper:
// minizip would allocate and free a whole deflate state (hundreds of KB) per
// entry.
//
// The archive bytes are exactly minizip's own: the same deflate settings,
// the same call pattern (input as the caller gives it, output through a
// 64 KiB buffer emptied only when full, as minizip's), the same CRC-32 and
// sizes, and the same internal "text" attribute, which minizip takes from
// zlib's classification of the data. zlib classifies when it emits its
// first block, so the entry is opened when the first output reaches
// minizip, with the attribute already known.
class StreamDeflater {
public:
    StreamDeflater();
    ~StreamDeflater();
    StreamDeflater(const StreamDeflater&) = delete;
    StreamDeflater& operator=(const StreamDeflater&) = delete;

    // Starts an entry with header (kept by the caller until end()) and the
    // writer's fixed settings at its level. Nothing is written yet. False
    // when zlib cannot be set up.
    bool begin(zipFile archive, const EntryHeader& header);

    // Deflates count bytes into the entry. False when the entry could not
    // be opened (refused()) or written; later writes are then ignored.
    bool write(const unsigned char* data, unsigned count);

    // Finishes the entry's data when complete, then closes the entry if it
    // was opened: minizip's result for the close, ZIP_OK when nothing was
    // opened. An entry not complete is opened no more, and the one already
    // opened is closed as far as it got, for the writer to take back.
    int end(bool complete);

    // True when minizip refused to open the entry: nothing was written.
    bool refused() const { return entry_.refused(); }

    // True when minizip opened the entry: its local header is written.
    bool opened() const { return entry_.opened(); }

    // True when deflating or handing data to minizip failed.
    bool failed() const { return error_ != ZIP_OK; }

private:
    bool handOver();

    DeflateStream stream_;
    std::unique_ptr<unsigned char[]> output_;

    RawEntry entry_;
    int error_ = ZIP_OK;
    uLong crc_ = 0;
    std::uint64_t size_ = 0;
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
