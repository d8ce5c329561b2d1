// Reading entry data straight from the archive's file.
#include <zip/read/direct_read.h>

#include <zip/format/entry_methods.h>
#include <zip/io/zlib_stream.h>

#include <minizip/unzip.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// inflate counts its output space in 32 bits.
constexpr std::size_t kLargestArea = std::size_t{1} << 30;

// Where the next window of output is produced: in the sink's own memory
// when it has some, else in the reader's window.
struct Area {
    unsigned char* data;
    std::size_t size;
};

Area nextArea(const DirectSource& source, EntrySink* sink)
{
    std::size_t size = 0;
    unsigned char* own = sink->area(&size);
    if (own != nullptr)
        return {own, std::min(size, kLargestArea)};
    return {source.window, source.windowSize};
}

// Passes on a window that is not the last: checked and written.
DirectOutcome passOn(const Area& area, std::size_t filled, EntrySink* sink, DataCheck* check)
{
    check->add(area.data, filled);
    return sink->write(area.data, filled) ? DirectOutcome::kNotDone : DirectOutcome::kWriteFailed;
}

// Passes on the last window once the whole entry's length and CRC-32 match.
DirectOutcome passOnLast(const Area& area, std::size_t filled, const EntryRecord& entry, EntrySink* sink,
                         DataCheck* check, int* failure)
{
    DataCheck whole = *check;
    whole.add(area.data, filled);
    if (!whole.matches(entry)) {
        *failure = UNZ_CRCERROR;
        return DirectOutcome::kNotDone;
    }
    *check = whole;
    return sink->write(area.data, filled) ? DirectOutcome::kDone : DirectOutcome::kWriteFailed;
}

DirectOutcome inflateDirectly(const DirectSource& source, const EntryRecord& entry, EntrySink* sink,
                              DataCheck* check, std::uint64_t* delivered, int* failure)
{
    std::unique_ptr<unsigned char[]> input(new (std::nothrow) unsigned char[kInputPiece]);
    // A raw inflate stream, as minizip sets one up for deflated entries.
    InflateStream inflater(-MAX_WBITS);
    if (!input || !inflater.ready()) {
        *failure = UNZ_INTERNALERROR;
        return DirectOutcome::kNotDone;
    }
    z_stream& stream = *inflater.get();

    std::uint64_t nextRead = source.dataStart;
    std::uint64_t unread = entry.compressedSize;
    std::uint64_t decoded = 0;
    for (;;) {
        const Area area = nextArea(source, sink);
        stream.next_out = area.data;
        stream.avail_out = static_cast<uInt>(area.size);
        int status = Z_OK;
        while (status == Z_OK && stream.avail_out > 0) {
            if (stream.avail_in == 0 && unread > 0) {
                const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kInputPiece, unread));
                if (readBufferedFileAt(source.file, input.get(), wanted, nextRead) !=
                    static_cast<long long>(wanted)) {
                    *failure = UNZ_ERRNO;
                    return DirectOutcome::kNotDone;
                }
                nextRead += wanted;
                unread -= wanted;
                stream.next_in = input.get();
                stream.avail_in = static_cast<uInt>(wanted);
            }
            status = inflate(&stream, Z_NO_FLUSH);
        }
        if (status != Z_OK && status != Z_STREAM_END) {
            // Z_BUF_ERROR: the compressed data ended before the stream did,
            // so the entry is short of its stored length.
            *failure = status == Z_BUF_ERROR   ? UNZ_CRCERROR
                       : status == Z_MEM_ERROR ? UNZ_INTERNALERROR
                                               : Z_DATA_ERROR;
            return DirectOutcome::kNotDone;
        }
        const std::size_t filled = area.size - stream.avail_out;
        decoded += filled;
        if (decoded > entry.uncompressedSize) {
            *failure = UNZ_CRCERROR;  // more than the stored size
            return DirectOutcome::kNotDone;
        }
        if (status == Z_STREAM_END)
            return passOnLast(area, filled, entry, sink, check, failure);
        if (passOn(area, filled, sink, check) == DirectOutcome::kWriteFailed)
            return DirectOutcome::kWriteFailed;
        *delivered = decoded;
    }
}

DirectOutcome copyDirectly(const DirectSource& source, const EntryRecord& entry, EntrySink* sink,
                           DataCheck* check, std::uint64_t* delivered, int* failure)
{
    std::uint64_t nextRead = source.dataStart;
    std::uint64_t unread = entry.compressedSize;
    for (;;) {
        const Area area = nextArea(source, sink);
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(area.size, unread));
        if (wanted > 0 &&
            readBufferedFileAt(source.file, area.data, wanted, nextRead) != static_cast<long long>(wanted)) {
            *failure = UNZ_ERRNO;
            return DirectOutcome::kNotDone;
        }
        nextRead += wanted;
        unread -= wanted;
        if (nextRead - source.dataStart > entry.uncompressedSize) {
            *failure = UNZ_CRCERROR;  // more than the stored size
            return DirectOutcome::kNotDone;
        }
        if (unread == 0)
            return passOnLast(area, wanted, entry, sink, check, failure);
        if (passOn(area, wanted, sink, check) == DirectOutcome::kWriteFailed)
            return DirectOutcome::kWriteFailed;
        *delivered = nextRead - source.dataStart;
    }
}

}  // namespace

DirectRead readDirectly(const DirectSource& source, const EntryRecord& entry, EntrySink* sink,
                        DataCheck* check)
{
    DirectRead read;
    const MethodRow* method = findMethod(entry.method);
    if (method != nullptr && method->coding == Coding::kDeflate)
        read.outcome = inflateDirectly(source, entry, sink, check, &read.delivered, &read.failure);
    else
        read.outcome = copyDirectly(source, entry, sink, check, &read.delivered, &read.failure);
    return read;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
