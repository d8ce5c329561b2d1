// A file's data for an entry: compressed ahead, whole, or streamed.
#include <zip/write/file_source.h>

#include <fcntl.h>

#include <cerrno>

#include <utils/fileutils.h>
#include <zip/format/bounds.h>
#include <zip/io/file_state.h>
#include <zip/io/long_path.h>
#include <zip/status/failure.h>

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
    if (status != nullptr && S_ISREG(status->st_mode)) {
        status_ = *status;
        hasStatus_ = true;
        holdsWhole_ = static_cast<std::uint64_t>(status->st_size) <= kWholeEntryLimit;
    }
}

// The file opened without blocking (a FIFO that took its place would wait
// for a writer), when it is still the one status_ describes.
Descriptor FileSource::open()
{
    if (!hasStatus_ || path_.empty()) {
        setError(&failure_, ErrorCode::ReadFailed, 0, path_);
        return Descriptor();
    }
    if (changed_) {
        setError(&failure_, ErrorCode::FileChanged, 0, path_);
        return Descriptor();
    }
    Descriptor file = openAnyLength(path_.utf8(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat opened;
    if (!file || ::fstat(file.get(), &opened) != 0) {
        setSystemError(&failure_, errno, ErrorCode::ReadFailed, path_);
        return Descriptor();
    }
    if (!sameFileState(status_, opened)) {
        changed_ = true;
        setError(&failure_, ErrorCode::FileChanged, 0, path_);
        return Descriptor();
    }
    return file;
}

bool FileSource::unchangedAtEnd(const Descriptor& file)
{
    struct stat after;
    if (::fstat(file.get(), &after) != 0) {
        setSystemError(&failure_, errno, ErrorCode::ReadFailed, path_);
        return false;
    }
    changed_ = !sameFileState(status_, after);
    if (changed_)
        setError(&failure_, ErrorCode::FileChanged, 0, path_);
    return !changed_;
}

const CompressedEntry* FileSource::compressedAhead()
{
    if (prefetcher_ == nullptr || !holdsWhole_)
        return nullptr;
    prefetched_ = prefetcher_->take(path_.utf8());
    if (!prefetched_ || !sameFileState(prefetched_->status, status_))
        return nullptr;
    return &prefetched_->entry;
}

bool FileSource::whole(WholeDeflater* deflater, const unsigned char** data, std::size_t* count)
{
    if (prefetcher_ != nullptr || !holdsWhole_)
        return false;
    const Descriptor file = open();
    const std::size_t expected = static_cast<std::size_t>(status_.st_size);
    unsigned char* area = file ? deflater->inputArea(expected) : nullptr;
    if (area == nullptr)
        return false;
    // One byte more than expected tells a file that grew.
    const long long got = readUpTo(file.get(), area, expected + 1);
    if (got < 0 || static_cast<std::size_t>(got) != expected || !unchangedAtEnd(file)) {
        changed_ = changed_ || got >= 0;
        return false;
    }
    *data = area;
    *count = expected;
    return true;
}

bool FileSource::stream(const ChunkWriter& write)
{
    const Descriptor file = open();
    if (!file)
        return false;
    // On the stack: a heap block per file would interleave with the deflate
    // state allocated and freed per entry, and make the C library return and
    // re-fetch memory from the system for every file.
    unsigned char chunk[kCopyChunk];
    std::uint64_t total = 0;
    for (;;) {
        const long long got = readUpTo(file.get(), chunk, kCopyChunk);
        if (got < 0) {
            setSystemError(&failure_, errno, ErrorCode::ReadFailed, path_);
            return false;
        }
        if (got == 0)
            return unchangedAtEnd(file);
        total += static_cast<std::uint64_t>(got);
        if (total > kMaxDeflatableSize) {
            setError(&failure_, ErrorCode::EntryTooLarge, 0, path_);
            return false;
        }
        if (!write(chunk, static_cast<unsigned>(got)))
            return false;
    }
}

bool statusForTotal(const utils::orvel_ustring& path, struct stat* status)
{
    return statAnyLength(utils::FixPathString(path).utf8(), *status) && S_ISREG(status->st_mode);
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
