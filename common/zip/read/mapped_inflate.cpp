// Inflating large data from memory into a mapping of its output file.
#include <zip/read/mapped_inflate.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <libdeflate.h>

#include <zip/format/entry_methods.h>
#include <zip/format/whole_entry.h>
#include <zip/io/file_copy.h>
#include <zip/io/file_mapping.h>
#include <zip/io/file_space.h>
#include <zip/io/pages_ahead.h>
#include <zip/io/worker_threads.h>
#include <zip/read/decoders/entry_decoder.h>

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
    MappedOutcome read;  // kDone once the input was read whole
    libdeflate_result result;
    std::size_t consumed;  // input bytes
    std::size_t produced;  // output bytes
};

// Reads count bytes of the input at offset into memory and decodes all of
// them into output in one call, a worker faulting the output's pages in
// ahead, from the start of the read on. The copy is given back before the
// result is checked.
Decoded readAndDecode(libdeflate_decompressor* decompressor, WholeDecoder decode, int inputDescriptor,
                      std::uint64_t offset, std::size_t count, FileMapping* output)
{
    Decoded decoded{};
    const PagesAhead ahead(output->data(), output->size());
    // The workers the call may have, but the one that faults the pages in.
    const unsigned workers = workerThreadsForThisProcess();
    FileCopy input;
    switch (input.read(inputDescriptor, offset, count, workers > 1 ? workers - 1 : 0)) {
        case FileCopy::Result::kRead:
            break;
        case FileCopy::Result::kNoMemory:
            decoded.read = MappedOutcome::kNotDone;
            return decoded;
        case FileCopy::Result::kFailed:
            decoded.read = MappedOutcome::kReadFailed;
            return decoded;
    }
    decoded.read = MappedOutcome::kDone;
    decoded.result = decode(decompressor, input.data(), input.size(), output->data(), output->size(),
                            &decoded.consumed, &decoded.produced);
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
    const MethodRow* method = readableMethod(entry);
    return method != nullptr && oneCallDecoder(*method) != nullptr &&
           entry.uncompressedSize > kWholeEntryLimit && entry.compressedSize > 0 &&
           entry.uncompressedSize <= SIZE_MAX && entry.compressedSize <= largestInputCopy() &&
           sizesArePlausible(entry, 0);
}

}  // namespace

std::uint64_t largestInputCopy()
{
    constexpr std::uint64_t kGigabyte = std::uint64_t{1} << 30;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return kGigabyte;
    const std::uint64_t eighth = static_cast<std::uint64_t>(pages) / 8 * static_cast<std::uint64_t>(pageSize);
    return std::min<std::uint64_t>({kGigabyte, eighth, SIZE_MAX});
}

MappedOutcome inflateEntryMapped(Decompressor* decompressor, int archiveDescriptor, std::uint64_t dataStart,
                                 const EntryRecord& entry, int outputDescriptor)
{
    if (!suitsMappedInflate(entry))
        return MappedOutcome::kNotDone;
    const WholeDecoder decode = oneCallDecoder(*findMethod(entry.method));
    if (!*decompressor)
        decompressor->reset(libdeflate_alloc_decompressor());
    if (!*decompressor)
        return MappedOutcome::kNotDone;
    FileMapping output;
    const MappedOutcome mapped = mapOutput(outputDescriptor, entry.uncompressedSize, &output);
    if (mapped != MappedOutcome::kDone)
        return mapped;

    const Decoded decoded = readAndDecode(decompressor->get(), decode, archiveDescriptor, dataStart,
                                          static_cast<std::size_t>(entry.compressedSize), &output);
    // Bytes after the end of the deflate stream, inside the compressed
    // size, are ignored, as the streaming path ignores them. An archive
    // that could not be read whole is the streaming path's to report on.
    if (decoded.read != MappedOutcome::kDone || decoded.result != LIBDEFLATE_SUCCESS ||
        decoded.produced != output.size() || decoded.consumed > entry.compressedSize ||
        libdeflate_crc32(0, output.data(), decoded.produced) != entry.crc)
        return discard(&output, outputDescriptor);
    return keep(&output);
}

MappedOutcome inflateGzipMapped(int sourceDescriptor, std::uint64_t size, std::uint64_t claimedLength,
                                int outputDescriptor)
{
    if (size == 0 || claimedLength == 0 || size > largestInputCopy() || claimedLength > SIZE_MAX)
        return MappedOutcome::kNotDone;
    const Decompressor decompressor(libdeflate_alloc_decompressor());
    if (!decompressor)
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
    const Decoded decoded = readAndDecode(decompressor.get(), libdeflate_gzip_decompress_ex, sourceDescriptor,
                                          0, static_cast<std::size_t>(size), &output);
    if (decoded.read == MappedOutcome::kReadFailed) {
        const int why = errno;
        (void)discard(&output, outputDescriptor);
        errno = why;
        return MappedOutcome::kReadFailed;
    }
    if (decoded.read != MappedOutcome::kDone || decoded.result != LIBDEFLATE_SUCCESS ||
        decoded.produced != output.size() || decoded.consumed > size)
        return discard(&output, outputDescriptor);
    return keep(&output);
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
