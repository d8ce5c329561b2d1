// Inflating a large entry from memory into a mapping of its output file.
#include <zip/read/mapped_inflate.h>

#include <cstddef>
#include <cstdint>

#include <libdeflate.h>

#include <zip/format/entry_methods.h>
#include <zip/format/whole_entry.h>
#include <zip/io/file_mapping.h>
#include <zip/io/mapped_decode.h>
#include <zip/read/decoders/entry_decoder.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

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

    const MappedDecode decoded = decodeBetween(decompressor->get(), decode, archiveDescriptor, dataStart,
                                               static_cast<std::size_t>(entry.compressedSize), &output);
    // Bytes after the end of the deflate stream, inside the compressed
    // size, are ignored, as the streaming path ignores them. An archive
    // that could not be read whole is the streaming path's to report on.
    if (decoded.read != MappedOutcome::kDone || decoded.result != LIBDEFLATE_SUCCESS ||
        decoded.produced != output.size() || decoded.consumed > entry.compressedSize ||
        libdeflate_crc32(0, output.data(), decoded.produced) != entry.crc)
        return discardOutput(&output, outputDescriptor);
    return keepOutput(&output);
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
