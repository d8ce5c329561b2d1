// Decoding a copy of the input into a mapping of the output file.
#include <zip/io/mapped_decode.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include <zip/io/file_copy.h>
#include <zip/io/file_space.h>
#include <zip/io/pages_ahead.h>
#include <zip/io/worker_threads.h>

namespace orvel {
namespace zip {
namespace detail {

std::uint64_t largestInputCopy()
{
    constexpr std::uint64_t kGigabyte = std::uint64_t{1} << 30;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return kGigabyte;
    // Dividing before multiplying keeps the product within the machine's memory size: 524288 pages
    // of 4096 bytes give 65536 * 4096, or 256 MiB.
    const std::uint64_t eighth = static_cast<std::uint64_t>(pages) / 8 * static_cast<std::uint64_t>(pageSize);
    return std::min<std::uint64_t>({kGigabyte, eighth, SIZE_MAX});
}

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

MappedOutcome discardOutput(FileMapping* output, int outputDescriptor)
{
    // Unmapped before the file shrinks: touching a mapped page beyond the new end would raise
    // SIGBUS.
    output->reset();
    return ::ftruncate(outputDescriptor, 0) == 0 ? MappedOutcome::kNotDone : MappedOutcome::kWriteFailed;
}

MappedOutcome keepOutput(FileMapping* output)
{
    output->reset();
    return MappedOutcome::kDone;
}

MappedDecode decodeBetween(libdeflate_decompressor* decompressor, WholeDecoder decode, int inputDescriptor,
                           std::uint64_t offset, std::size_t count, FileMapping* output)
{
    // Zeroed, result reads as LIBDEFLATE_SUCCESS, so read has to be kDone before the other fields
    // mean anything.
    MappedDecode decoded{};
    // Declared before input and so destroyed after it: the copy is freed first, then the worker is
    // stopped and joined, still before the caller can unmap output.
    const PagesAhead ahead(output->data(), output->size());
    // The workers the call may have, but the one that faults the pages in.
    const unsigned workers = workerThreadsForThisProcess();
    FileCopy input;
    // Four workers leave three for reading; one or none leaves 0, the test keeping 0 - 1 from
    // wrapping to a huge count.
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
    // Given a place for the produced count, libdeflate also accepts a stream that ends short of
    // the output's size, so success alone does not prove the length.
    decoded.result = decode(decompressor, input.data(), input.size(), output->data(), output->size(),
                            &decoded.consumed, &decoded.produced);
    return decoded;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
