// Reading entry data straight from the archive's file.
#include <zip/read/direct_read.h>

#include <zip/read/decoders/entry_stack.h>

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

// The sink is asked again for every window, so a pointer from one round is not carried into the
// next. A larger area is cut to kLargestArea: 3 GiB offered gives a window of 1 GiB.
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
    // kNotDone here tells the loop to go on to the next window; no failure code goes with it.
    return sink->write(area.data, filled) ? DirectOutcome::kNotDone : DirectOutcome::kWriteFailed;
}

// Passes on the last window once the whole entry's length and CRC-32 match.
DirectOutcome passOnLast(const Area& area, std::size_t filled, const EntryRecord& entry, EntrySink* sink,
                         DataCheck* check, int* failure)
{
    // The last bytes are added to a copy, so on a mismatch *check still covers only the windows
    // already written, in step with *delivered.
    DataCheck whole = *check;
    whole.add(area.data, filled);
    if (!whole.matches(entry)) {
        *failure = UNZ_CRCERROR;
        return DirectOutcome::kNotDone;
    }
    *check = whole;
    return sink->write(area.data, filled) ? DirectOutcome::kDone : DirectOutcome::kWriteFailed;
}

DirectOutcome decodeDirectly(const DirectSource& source, const EntryRecord& entry, EntryStack* stack,
                             EntrySink* sink, DataCheck* check, std::uint64_t* delivered, int* failure)
{
    std::unique_ptr<unsigned char[]> input(new (std::nothrow) unsigned char[kInputPiece]);
    if (!input) {
        *failure = UNZ_INTERNALERROR;
        return DirectOutcome::kNotDone;
    }
    StreamDecoder& decoder = *stack->decoder;

    std::uint64_t nextRead = source.dataStart;
    std::uint64_t unread = entry.compressedSize;
    std::uint64_t decoded = 0;
    for (;;) {
        const Area area = nextArea(source, sink);
        decoder.giveOutput(area.data, area.size);
        DecodeStatus status = DecodeStatus::kMore;
        // Ends when the window is full or the decoder reports anything but kMore, so one window
        // may take several input pieces and one piece may fill several windows.
        while (status == DecodeStatus::kMore && decoder.outputLeft() > 0) {
            // The input buffer is overwritten in place, so it is refilled only once the decoder
            // has used up the last piece. 600 KiB of compressed data comes in as 256, 256 and 88
            // KiB. With nothing left unread, the decoder still runs without input, and its status
            // tells whether the stream had ended.
            if (decoder.inputLeft() == 0 && unread > 0) {
                const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kInputPiece, unread));
                if (readBufferedFileAt(source.file, input.get(), wanted, nextRead) !=
                    static_cast<long long>(wanted)) {
                    *failure = UNZ_ERRNO;
                    return DirectOutcome::kNotDone;
                }
                nextRead += wanted;
                unread -= wanted;
                // Decrypted in file order, piece by piece, before the decoder sees the bytes.
                stack->decryption->decrypt(input.get(), wanted);
                decoder.giveInput(input.get(), wanted);
            }
            status = decoder.decode();
        }
        if (status != DecodeStatus::kMore && status != DecodeStatus::kEnd) {
            // kShort: the compressed data ended before the stream did, so
            // the entry is short of its stored length.
            *failure = status == DecodeStatus::kShort      ? UNZ_CRCERROR
                       : status == DecodeStatus::kNoMemory ? UNZ_INTERNALERROR
                                                           : Z_DATA_ERROR;
            return DirectOutcome::kNotDone;
        }
        const std::size_t filled = area.size - decoder.outputLeft();
        decoded += filled;
        // Tested before the window goes out, so a window that passes the stored size is never
        // given to sink->write.
        if (decoded > entry.uncompressedSize) {
            *failure = UNZ_CRCERROR;  // more than the stored size
            return DirectOutcome::kNotDone;
        }
        if (status == DecodeStatus::kEnd)
            return passOnLast(area, filled, entry, sink, check, failure);
        // A full window goes out before the whole CRC-32 is known. *delivered is raised only after
        // the write, so a later failure still reports exactly what went out.
        if (passOn(area, filled, sink, check) == DirectOutcome::kWriteFailed)
            return DirectOutcome::kWriteFailed;
        *delivered = decoded;
    }
}

// The stored bytes are the output once decrypted, so they are read right into the window and
// decrypted there, without an input buffer.
DirectOutcome copyDirectly(const DirectSource& source, const EntryRecord& entry, DecryptionLayer* decryption,
                           EntrySink* sink, DataCheck* check, std::uint64_t* delivered, int* failure)
{
    std::uint64_t nextRead = source.dataStart;
    std::uint64_t unread = entry.compressedSize;
    for (;;) {
        const Area area = nextArea(source, sink);
        // An empty entry gives wanted 0: the read is skipped, and the empty last window still goes
        // through the length and CRC-32 check. With 256 KiB windows, 512 KiB goes out as two
        // windows, the second already the last because unread is then 0.
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(area.size, unread));
        if (wanted > 0 &&
            readBufferedFileAt(source.file, area.data, wanted, nextRead) != static_cast<long long>(wanted)) {
            *failure = UNZ_ERRNO;
            return DirectOutcome::kNotDone;
        }
        nextRead += wanted;
        unread -= wanted;
        decryption->decrypt(area.data, wanted);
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

// A stack that is not ready leaves the default kNotDone with nothing delivered. In a ready stack,
// a null decoder means that the bytes need only decryption and copying. The stack is owned here
// and borrowed by the chosen loop.
DirectRead readDirectly(const DirectSource& source, const EntryRecord& entry, EntrySink* sink,
                        DataCheck* check)
{
    DirectRead read;
    EntryStack stack = buildStack(entry);
    if (!stack.ready)
        read.failure = UNZ_INTERNALERROR;
    else if (stack.decoder)
        read.outcome = decodeDirectly(source, entry, &stack, sink, check, &read.delivered, &read.failure);
    else
        read.outcome =
            copyDirectly(source, entry, stack.decryption.get(), sink, check, &read.delivered, &read.failure);
    return read;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
