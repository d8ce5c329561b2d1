// Inflating an entry's data in one piece.
#include <zip/read/whole_inflate.h>

#include <zip/read/decoders/entry_decoder.h>

#include <algorithm>
#include <new>

namespace orvel {
namespace zip {
namespace detail {

DirectOutcome inflateWhole(Decompressor* decompressor, BufferedFile* file, std::uint64_t dataStart,
                           const EntryRecord& entry, EntrySink* sink, DataCheck* check)
{
    const MethodRow* method = readableMethod(entry);
    const OneCallDecoder decode = method != nullptr ? oneCallDecoder(*method) : nullptr;
    if (decode == nullptr)
        return DirectOutcome::kNotDone;
    // The casts rely on choosePath, which sends only entries with both sizes within
    // kWholeEntryLimit here.
    const auto packed = static_cast<std::size_t>(entry.compressedSize);
    const auto size = static_cast<std::size_t>(entry.uncompressedSize);
    // Allocated on first use and left with the caller, so that later entries reuse it.
    if (!*decompressor)
        decompressor->reset(libdeflate_alloc_decompressor());
    std::unique_ptr<unsigned char[]> input(
        new (std::nothrow) unsigned char[std::max<std::size_t>(packed, 1)]);
    // A short read counts as a failure too: the decoder is given packed bytes, and all of them
    // must have been filled.
    if (!*decompressor || !input ||
        readBufferedFileAt(file, input.get(), packed, dataStart) != static_cast<long long>(packed))
        return DirectOutcome::kNotDone;

    std::size_t room = 0;
    unsigned char* out = sink->area(&room);
    std::unique_ptr<unsigned char[]> own;
    if (out == nullptr || room < size) {
        own.reset(new (std::nothrow) unsigned char[size]);
        if (!own)
            return DirectOutcome::kNotDone;
        out = own.get();
    }

    // No count of the output asked for: libdeflate then fails for data
    // that ends before filling exactly size bytes, or would go past them.
    const libdeflate_result result =
        decode(decompressor->get(), input.get(), packed, out, size, nullptr, nullptr);
    // The compressed data is no longer needed, so its memory goes before the check and the sink's
    // write.
    input.reset();
    // The check runs on a copy, so a mismatch leaves *check fit for the reader that tries the
    // entry next.
    DataCheck whole = *check;
    if (result == LIBDEFLATE_SUCCESS)
        whole.add(out, size);
    if (result != LIBDEFLATE_SUCCESS || !whole.matches(entry))
        return DirectOutcome::kNotDone;
    *check = whole;
    // out may be the sink's own area, so write can be handed the very memory that area() returned.
    return sink->write(out, size) ? DirectOutcome::kDone : DirectOutcome::kWriteFailed;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
