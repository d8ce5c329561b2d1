#pragma once

#include <cstdint>

#include <minizip/zip.h>

#include <zip/write/entry_header.h>

namespace orvel {
namespace zip {
namespace detail {

// An entry whose data the writer deflates itself and passes to minizip in
// raw mode. minizip takes the internal "text" attribute from zlib's
// classification of the data, which is known only once the first block is
// made: so the entry is opened, its local header written, with its first
// deflated bytes.
class RawEntry {
public:
    RawEntry() = default;
    RawEntry(const RawEntry&) = delete;
    RawEntry& operator=(const RawEntry&) = delete;

    // Starts the next entry with header (kept by the caller until close)
    // and the writer's fixed settings; nothing is written yet.
    void begin(zipFile archive, const EntryHeader& header);

    // Opens the entry first if this is its first output, marked as text
    // when isText, then writes count deflated bytes: minizip's result, 0
    // when all went to it.
    int write(const unsigned char* data, unsigned count, bool isText);

    // Closes an opened entry with its data's size and CRC-32: minizip's
    // result, ZIP_OK when nothing was opened.
    int close(uLong crc, std::uint64_t size);

    // True when minizip refused to open the entry: nothing was written.
    bool refused() const { return refused_; }

    // True when minizip opened the entry: its local header is written.
    bool opened() const { return open_; }

private:
    zipFile archive_ = nullptr;
    const EntryHeader* header_ = nullptr;
    bool open_ = false;
    bool refused_ = false;
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
