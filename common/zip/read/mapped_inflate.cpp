// Inflating large data from one file mapping into another.
#include <zip/read/mapped_inflate.h>

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <libdeflate.h>

#include <zip/format/entry_methods.h>
#include <zip/format/whole_entry.h>
#include <zip/io/file_mapping.h>
#include <zip/io/file_space.h>
#include <zip/io/pages_ahead.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// The output file, its space reserved and mapped for writing; kNotDone
// with the file empty again when that cannot be had.
MappedOutcome mapOutput(int outputDescriptor, std::uint64_t size, FileMapping* output)
{
    switch (reserveSpace(outputDescriptor, size)) {
        case SpaceReservation::kReserved:
            break;
        case SpaceReservation::kNoSpace:
            return MappedOutcome::kWriteFailed;
        case SpaceReservation::kUnsupported:
            return MappedOutcome::kNotDone;
    }
    if (output->mapForWriting(outputDescriptor, size))
        return MappedOutcome::kDone;
    (void)::ftruncate(outputDescriptor, 0);
    return MappedOutcome::kNotDone;
}

// Ends a decode that did not check out: nothing of it stays in the file.
// The pages written are dropped with the file's length, never written back.
MappedOutcome discard(FileMapping* output, int outputDescriptor)
{
    output->reset();
    return ::ftruncate(outputDescriptor, 0) == 0 ? MappedOutcome::kNotDone : MappedOutcome::kWriteFailed;
}

// libdeflate's whole-buffer decoders, of deflate and gzip streams.
using WholeDecoder = libdeflate_result (*)(libdeflate_decompressor*, const void*, std::size_t, void*,
                                           std::size_t, std::size_t*, std::size_t*);

struct Decoded {
    libdeflate_result result;
    std::size_t consumed;  // input bytes
    std::size_t produced;  // output bytes
};

// Decodes all of input into output in one call, a worker faulting the
// output's pages in ahead of the decoder, then unmaps the input.
Decoded decodeBetween(libdeflate_decompressor* decompressor, WholeDecoder decode, FileMapping* input,
                      FileMapping* output)
{
    Decoded decoded{};
    {
        const PagesAhead ahead(output->data(), output->size());
        decoded.result = decode(decompressor, input->data(), input->size(), output->data(), output->size(),
                                &decoded.consumed, &decoded.produced);
    }
    input->reset();
    return decoded;
}

// Unmaps an output that checked out. The mapping shares the file's pages
// in the cache, so the file reads back whole once it is unmapped; an error
// in writing them back shows, as for write, at a sync or the close, which
// the file's owner makes.
MappedOutcome keep(FileMapping* output)
{
    output->reset();
    return MappedOutcome::kDone;
}

// The entries inflateEntryMapped takes.
bool suitsMappedInflate(const EntryRecord& entry)
{
    return entry.method == kMethodDeflated && isReadableData(entry) &&
           entry.uncompressedSize > kWholeEntryLimit && entry.compressedSize > 0 &&
           entry.uncompressedSize <= SIZE_MAX && entry.compressedSize <= SIZE_MAX &&
           sizesArePlausible(entry, 0);
}

}  // namespace

MappedOutcome inflateEntryMapped(Decompressor* decompressor, int archiveDescriptor, std::uint64_t dataStart,
                                 const EntryRecord& entry, int outputDescriptor)
{
    if (!suitsMappedInflate(entry))
        return MappedOutcome::kNotDone;
    if (!*decompressor)
        decompressor->reset(libdeflate_alloc_decompressor());
    FileMapping input;
    if (!*decompressor || !input.mapForReading(archiveDescriptor, dataStart, entry.compressedSize))
        return MappedOutcome::kNotDone;
    FileMapping output;
    const MappedOutcome mapped = mapOutput(outputDescriptor, entry.uncompressedSize, &output);
    if (mapped != MappedOutcome::kDone)
        return mapped;

    const Decoded decoded =
        decodeBetween(decompressor->get(), libdeflate_deflate_decompress_ex, &input, &output);
    // Bytes after the end of the deflate stream, inside the compressed
    // size, are ignored, as the streaming path ignores them.
    if (decoded.result != LIBDEFLATE_SUCCESS || decoded.produced != output.size() ||
        decoded.consumed > entry.compressedSize ||
        libdeflate_crc32(0, output.data(), decoded.produced) != entry.crc)
        return discard(&output, outputDescriptor);
    return keep(&output);
}

MappedOutcome inflateGzipMapped(int sourceDescriptor, std::uint64_t size, std::uint64_t claimedLength,
                                int outputDescriptor)
{
    if (size == 0 || claimedLength == 0 || size > SIZE_MAX || claimedLength > SIZE_MAX)
        return MappedOutcome::kNotDone;
    const Decompressor decompressor(libdeflate_alloc_decompressor());
    FileMapping input;
    if (!decompressor || !input.mapForReading(sourceDescriptor, 0, size))
        return MappedOutcome::kNotDone;
    FileMapping output;
    const MappedOutcome mapped = mapOutput(outputDescriptor, claimedLength, &output);
    if (mapped == MappedOutcome::kWriteFailed)
        return discard(&output, outputDescriptor);
    if (mapped != MappedOutcome::kDone)
        return mapped;

    // libdeflate checks the member's CRC-32 and length against its trailer
    // itself; the bytes consumed are asked for so that input may follow the
    // member, ignored as zlib ignores it.
    const Decoded decoded = decodeBetween(decompressor.get(), libdeflate_gzip_decompress_ex, &input, &output);
    if (decoded.result != LIBDEFLATE_SUCCESS || decoded.produced != output.size() || decoded.consumed > size)
        return discard(&output, outputDescriptor);
    return keep(&output);
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
