#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <memory>

#include <utils/ustring.h>
#include <zip/write/entry_prefetcher.h>
#include <zip/write/entry_source.h>

namespace orvel {
namespace zip {
namespace detail {

// A file's data for an entry. Read whole when the file is a regular file of
// at most kWholeEntryLimit bytes, else streamed 32 KiB at a time. While a
// folder tree is added, such a file comes from the tree's workers instead,
// and one they could not prepare, or that changed since, is streamed: the
// workers' memory is all the memory a tree takes for whole files.
class FileSource : public EntrySource {
public:
    // status: the file's status when the writer looked at it, or null when
    // it could not be had. prefetcher: the tree's workers, or null.
    FileSource(const utils::orvel_ustring& path, const struct stat* status, EntryPrefetcher* prefetcher);

    const CompressedEntry* compressedAhead() override;
    bool whole(WholeDeflater* deflater, const unsigned char** data, std::size_t* count) override;

    // False when the file cannot be opened, grows past what an entry surely
    // holds once deflated, or write refuses a chunk. A read error ends the
    // file as its end does.
    bool stream(const ChunkWriter& write) override;

private:
    const utils::orvel_ustring& path_;
    struct stat status_ = {};
    bool holdsWhole_ = false;  // a regular file small enough to hold whole
    EntryPrefetcher* prefetcher_;
    std::unique_ptr<PrefetchedEntry> prefetched_;
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
