// A folder tree's files added in order, read and compressed ahead by
// workers.
#include <zip/write/file_adder.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <zip/io/worker_threads.h>
#include <zip/status/failure.h>
#include <zip/write/archive_itself.h>
#include <zip/write/archive_target.h>
#include <zip/write/entry_prefetcher.h>
#include <zip/write/file_source.h>
#include <zip/write/writer_state.h>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// Makes the files read ahead known to the writer for as long as a tree is
// added.
class PrefetchScope {
public:
    PrefetchScope(WriterState* writer, EntryPrefetcher* prefetcher) : writer_(writer)
    {
        if (writer_ != nullptr)
            writer_->prefetcher = prefetcher;
    }
    ~PrefetchScope()
    {
        if (writer_ != nullptr)
            writer_->prefetcher = nullptr;
    }
    PrefetchScope(const PrefetchScope&) = delete;
    PrefetchScope& operator=(const PrefetchScope&) = delete;

private:
    WriterState* writer_;
};

// The statuses of the files not skipped, each kept for its entry, which then
// reads none of its own, and the totals counted from them.
struct TreeTotals {
    std::vector<struct stat> statuses;
    std::vector<bool> known;
    std::uint64_t bytes = 0;
    std::uint64_t entries = 0;

    const struct stat* statusAt(std::size_t index) const
    {
        return !known.empty() && known[index] ? &statuses[index] : nullptr;
    }
};

template <typename Skipped>
TreeTotals countTotals(const std::list<orvel_ustring>& files, const Skipped& skipped)
{
    TreeTotals totals;
    totals.statuses.resize(files.size());
    totals.known.assign(files.size(), false);
    std::size_t index = 0;
    for (const orvel_ustring& file : files) {
        if (!skipped(file)) {
            totals.known[index] = statusForTotal(file, &totals.statuses[index]);
            if (totals.known[index])
                totals.bytes += static_cast<std::uint64_t>(totals.statuses[index].st_size);
            ++totals.entries;
        }
        ++index;
    }
    return totals;
}

// Worker threads read and compress the files ahead of this thread, on a
// machine with more than one core and for more than one file; null
// otherwise. Skipped files are not read.
template <typename Skipped>
std::unique_ptr<EntryPrefetcher> prefetcherFor(WriterState* writer, const std::list<orvel_ustring>& files,
                                               const Skipped& skipped)
{
    const unsigned workers = workerThreadsForThisProcess();
    if (writer == nullptr || workers == 0 || files.size() <= 1)
        return nullptr;
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const orvel_ustring& file : files)
        paths.push_back(skipped(file) ? std::string() : file.utf8());
    // The workers' memory replaces what single files kept.
    writer->wholeDeflater.release();
    return std::unique_ptr<EntryPrefetcher>(
        new EntryPrefetcher(std::move(paths), Z_DEFAULT_COMPRESSION, workers));
}

}  // namespace

bool FileAdder::addTree(Zipper& zipper, const std::list<orvel_ustring>& files, bool keepFolders)
{
    const bool open = zipper.archive_ != nullptr;
    // The first failure is the one told.
    Error first = zipper.failures_.empty() ? Error() : zipper.failures_.front();
    // Files the writer skips by name are neither read ahead nor counted:
    // the archive, and the file it is being written to until CloseZip.
    const auto skippedByName = [&zipper, open](const orvel_ustring& file) {
        return zipper.IgnoreFile(file) ||
               (open && isArchiveItself(*zipper.target_, zipper.archivePath_, file));
    };
    WriterState* writer = open ? writerStateOf(zipper.writer_) : nullptr;
    const std::unique_ptr<EntryPrefetcher> prefetcher = prefetcherFor(writer, files, skippedByName);
    const PrefetchScope scope(prefetcher ? writer : nullptr, prefetcher.get());
    // The totals, only for a caller who listens, counted while the workers
    // make a start.
    const TreeTotals totals = zipper.progress_ && open ? countTotals(files, skippedByName) : TreeTotals();
    ProgressReporter reporter(zipper.progress_, totals.bytes, totals.entries,
                              {&zipper.callbackRun_, &zipper.lastError_});
    bool allAdded = true;
    std::size_t index = 0;
    for (const orvel_ustring& file : files) {
        // Every file is tried, whatever happened to the ones before it,
        // until a cancel stops the tree.
        Error why;
        if (!add(zipper, file, keepFolders, reporter, &why, totals.statusAt(index++))) {
            allAdded = false;
            zipper.failures_.push_back(why);
        }
        if (first.code == ErrorCode::None || reporter.cancelled())
            setError(&first, why);
        if (reporter.cancelled())
            break;
        if (prefetcher)
            prefetcher->advance();
    }
    if (!open && first.code == ErrorCode::None)
        first = failure(ErrorCode::NoArchiveOpen);
    zipper.lastError_ = first;
    reporter.rethrowCallbackException();
    return allAdded;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
