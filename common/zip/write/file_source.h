#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include <utils/ustring.h>
#include <zip/io/descriptor.h>
#include <zip/write/entry_prefetcher.h>
#include <zip/write/entry_source.h>

namespace orvel {
namespace zip {
namespace detail {

// A regular file's data for an entry. Read whole when the file holds at
// most kWholeEntryLimit bytes, else streamed 32 KiB at a time. While a
// folder tree is added, such a file comes from the tree's workers instead,
// and one they could not prepare, or that changed since, is read here: the
// workers' memory is all the memory a tree takes for whole files.
//
// The data is one version of the file: opened without blocking, it must be
// the regular file status describes, and it must still be when its last
// byte was read. Otherwise changed() tells it and the data fails, for the
// writer to take the entry back and try again.
class FileSource : public EntrySource {
public:
    // status: the file's status when the writer looked at it, or null when
    // it could not be had (the data then fails). prefetcher: the tree's
    // workers, or null.
    FileSource(const utils::orvel_ustring& path, const struct stat* status, EntryPrefetcher* prefetcher);

    const CompressedEntry* compressedAhead() override;
    bool whole(WholeDeflater* deflater, const unsigned char** data, std::size_t* count) override;

    // False when the file cannot be opened or read, is not the file status
    // describes, changed while read, grows past what an entry surely holds
    // once deflated, or write refuses a chunk.
    bool stream(const ChunkWriter& write) override;

    // The file's size when the writer looked at it.
    std::uint64_t expectedLength() const override
    {
        return hasStatus_ ? static_cast<std::uint64_t>(status_.st_size) : 0;
    }

    // True when the file was found changed since status was taken.
    bool changed() const { return changed_; }

private:
    Descriptor open();
    bool unchangedAtEnd(const Descriptor& file);

    const utils::orvel_ustring& path_;
    struct stat status_ = {};
    bool hasStatus_ = false;
    bool holdsWhole_ = false;  // small enough to hold whole
    bool changed_ = false;
    EntryPrefetcher* prefetcher_;
    std::unique_ptr<PrefetchedEntry> prefetched_;
};

// The status of the file at path, for a progress report's total and then
// for the file's entry, so that a file's status is read once either way:
// false unless it is a regular file whose status can be read.
bool statusForTotal(const utils::orvel_ustring& path, struct stat* status);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
