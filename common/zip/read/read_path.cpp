// Which readers an entry's data goes to, and in what order.
#include <zip/read/read_path.h>

#include <zip/format/entry_methods.h>
#include <zip/format/whole_entry.h>
#include <zip/read/decoders/entry_decoder.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// Both sizes are bounded because the whole inflate holds all the compressed data in memory at
// once, together with all the output.
bool fitsWholeInflate(const MethodRow& method, const EntryRecord& entry)
{
    return oneCallDecoder(method) != nullptr && entry.uncompressedSize > 0 &&
           entry.uncompressedSize <= kWholeEntryLimit && entry.compressedSize <= kWholeEntryLimit &&
           sizesArePlausible(entry, 0);
}

}  // namespace

ReadPath choosePath(const EntryRecord& entry, bool localZip64)
{
    ReadPath path;
    const MethodRow* method = readableMethod(entry);
    // All three flags are still false here, so refused() is true for the path returned.
    if (method == nullptr)
        return path;
    path.wholeInflate = fitsWholeInflate(*method, entry);
    if (entry.zip64 || localZip64) {
        path.direct = true;
    } else if (method->readsPastOneWindowDirectly && entry.uncompressedSize > kReadWindow) {
        // With kReadWindow at 262144, a deflated entry of 262144 bytes skips the direct read, and
        // one of 262145 bytes gets it before minizip.
        path.direct = true;
        path.minizip = true;
    } else {
        path.minizip = true;
    }
    return path;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
