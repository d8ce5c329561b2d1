// A file's data for an entry: compressed ahead, whole, or streamed.
#include <zip/write/file_source.h>

#include <cstdio>

#include <utils/stdio_file.h>
#include <zip/format/bounds.h>
#include <zip/io/long_path.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

constexpr std::size_t kCopyChunk = 32768;

}  // namespace

FileSource::FileSource(const utils::orvel_ustring& path, const struct stat* status,
                       EntryPrefetcher* prefetcher)
    : path_(path), prefetcher_(prefetcher)
{
    if (status != nullptr) {
        status_ = *status;
        // Only a regular file can be read twice, should it grow meanwhile.
        holdsWhole_ =
            S_ISREG(status->st_mode) && static_cast<std::uint64_t>(status->st_size) <= kWholeEntryLimit;
    }
}

const CompressedEntry* FileSource::compressedAhead()
{
    if (prefetcher_ == nullptr || !holdsWhole_)
        return nullptr;
    prefetched_ = prefetcher_->take(path_.utf8());
    if (!prefetched_ || !prefetched_->sameFileAs(status_))
        return nullptr;
    return &prefetched_->entry;
}

bool FileSource::whole(WholeDeflater* deflater, const unsigned char** data, std::size_t* count)
{
    if (prefetcher_ != nullptr || !holdsWhole_ || path_.empty())
        return false;
    const std::size_t expected = static_cast<std::size_t>(status_.st_size);
    utils::StdioFile file = openForReadingAnyLength(path_.utf8());
    unsigned char* area = file ? deflater->inputArea(expected) : nullptr;
    if (area == nullptr)
        return false;
    // One byte more than expected tells a file that grew: it is then read
    // again as a stream, which reports what is wrong. A read error ends the
    // file as its end does, as when streaming.
    const std::size_t room = expected + 1;
    std::size_t got = 0;
    while (got < room) {
        const std::size_t read = std::fread(area + got, 1, room - got, file.get());
        if (read == 0)
            break;
        got += read;
    }
    *data = area;
    *count = got;
    return got <= expected;
}

bool FileSource::stream(const ChunkWriter& write)
{
    if (path_.empty())
        return false;
    utils::StdioFile file = openForReadingAnyLength(path_.utf8());
    if (!file)
        return false;
    // On the stack: a heap block per file would interleave with the deflate
    // state allocated and freed per entry, and make the C library return and
    // re-fetch memory from the system for every file.
    unsigned char chunk[kCopyChunk];
    std::uint64_t total = 0;
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, kCopyChunk, file.get());
        if (got == 0)
            return true;
        total += got;
        if (total > kMaxDeflatableSize)
            return false;
        if (!write(chunk, static_cast<unsigned>(got)))
            return false;
    }
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
