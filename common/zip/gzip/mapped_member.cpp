// Decoding a large gzip member from memory into a mapping of its output file.
#include <zip/gzip/mapped_member.h>

#include <cerrno>

#include <libdeflate.h>

#include <zip/gzip/member_frame.h>
#include <zip/io/descriptor.h>
#include <zip/io/file_mapping.h>
#include <zip/io/libdeflate_codec.h>

namespace orvel {
namespace zip {
namespace detail {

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
        return discardOutput(&output, outputDescriptor);
    if (mapped != MappedOutcome::kDone)
        return mapped;

    // libdeflate checks the member's CRC-32 and length against its trailer
    // itself; the bytes consumed are asked for so that input may follow the
    // member, ignored as zlib ignores it.
    const MappedDecode decoded = decodeBetween(decompressor.get(), libdeflate_gzip_decompress_ex,
                                               sourceDescriptor, 0, static_cast<std::size_t>(size), &output);
    if (decoded.read == MappedOutcome::kReadFailed) {
        const int why = errno;
        (void)discardOutput(&output, outputDescriptor);
        errno = why;
        return MappedOutcome::kReadFailed;
    }
    if (decoded.read != MappedOutcome::kDone || decoded.result != LIBDEFLATE_SUCCESS ||
        decoded.produced != output.size() || decoded.consumed > size)
        return discardOutput(&output, outputDescriptor);
    return keepOutput(&output);
}

MappedOutcome decodeSourceMapped(const GzipSource& input, const unsigned char* start, std::size_t count,
                                 int outputDescriptor)
{
    const std::uint64_t length = input.regularSize();
    // Not gzip, or a header check: zlib's business, as for a buffer.
    if (length < kSmallestMember || !suitsWholeDecode(start, count))
        return MappedOutcome::kNotDone;
    unsigned char isize[4];
    if (readUpToAt(input.descriptor(), isize, sizeof isize, length - sizeof isize) !=
        static_cast<long long>(sizeof isize))
        return MappedOutcome::kNotDone;
    return inflateGzipMapped(input.descriptor(), length, trailerClaim(isize, length), outputDescriptor);
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
