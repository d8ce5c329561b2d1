#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include <minizip/ioapi.h>

#include <zip/zip.h>
#include <zip/io/descriptor.h>
#include <zip/io/replacement_file.h>
#include <zip/io/tracked_file_functions.h>

namespace orvel {
namespace zip {
namespace detail {

// The file an archive is written to: a new file beside the path, which
// replaces whatever is there by a rename only once closed whole, synced to
// the disk, so that a failed or interrupted archive leaves the path as it
// was. A new archive starts empty, with the mode fopen gives (0666 less the
// umask), or the mode of the archive it replaces: replacing a file keeps
// its mode. An append starts from a copy of the archive, which is locked
// meanwhile (flock), so that a second appender fails instead of
// interleaving. Every write minizip makes goes through file functions that
// remember a failure.
class ArchiveTarget {
public:
    ArchiveTarget() = default;
    ~ArchiveTarget() { abandon(); }
    ArchiveTarget(const ArchiveTarget&) = delete;
    ArchiveTarget& operator=(const ArchiveTarget&) = delete;

    // Prepares a new archive at path: makes the file beside it. False,
    // nothing made, when that fails, when path is a folder, or when a file
    // there may not be written (its owner made it read-only). A device or a
    // FIFO at path is written in place: there is nothing to keep, and it is
    // never to be replaced by a file.
    bool create(const std::string& path);

    // Prepares an append to the archive at path: locks it, checks that it is
    // a whole, readable archive, and copies it beside itself with its mode.
    // Through a link at path, the file the link names is the archive: it is
    // copied and replaced beside itself, and the link stays.
    // False, the archive unchanged, when any of that fails. An archive of no
    // entries is not copied: minizip cannot append to one, so a new archive
    // is written beside it (startsEmpty), keeping its comment.
    bool append(const std::string& path);

    // Why create, append or finish failed: the code, the errno and the
    // path; None after they succeeded.
    const Error& failure() const { return failure_; }

    // True when a write, seek or close of minizip's failed.
    bool writeFailed() const { return tracked_.failed; }
    // True when that failure was for want of space: minizip's writes are
    // being dropped until the entry is taken back.
    bool outOfSpace() const { return tracked_.outOfSpace; }
    // Puts the first such failure in *error, for the archive's path: its
    // errno and code (WriteFailed when the system gave no errno or none
    // more telling).
    void recordWriteFailure(Error* error) const noexcept;

    // True when the append found an archive of no entries, which minizip is
    // to create anew at writePath().
    bool startsEmpty() const { return startsEmpty_; }

    // The comment for minizip to close the archive with: that of an archive
    // of no entries appended to; null otherwise, where minizip keeps the
    // comment it read, if any.
    const char* commentToKeep() const { return startsEmpty_ ? keptComment_.c_str() : nullptr; }

    // Where minizip is to write, and the file functions to write with.
    const std::string& writePath() const
    {
        return replacement_.temporaryPath().empty() ? path_ : replacement_.temporaryPath();
    }
    zlib_filefunc64_def* fileFunctions() { return &functions_; }

    // Where the next entry starts in the file minizip writes, asked before
    // the entry is opened. False when the file is not open.
    bool nextEntryStart(std::uint64_t* position) const;

    // Takes back the entry that began at start, which minizip has just
    // closed: minizip writes on from start, over its data, and finish()
    // drops its central record, so that no trace of it is left. An entry
    // that ran out of space is cut off at start, its space given back, and
    // its failure forgotten: the entries before it stay good. When the file
    // cannot be moved back or cut, the archive is failed instead.
    void takeBackEntry(std::uint64_t start);

    // Fails the archive: finish() will return false, leaving what an
    // append or a failure leaves. For an entry half-written in a way that
    // cannot be taken back.
    void fail() { tracked_.failed = true; }

    // Called before minizip closes the archive: after entries were taken
    // back, minizip's directory goes to memory (a memfd, as long as the
    // archive but empty up to the directory), where their records are
    // dropped, and only what stays is written to the file, so that the
    // disk needs no room for them. A file-size limit still counts them.
    void prepareClose();

    // After minizip closed the archive (closed: whether that succeeded):
    // drops the records of entries taken back, adds the ZIP64 end records
    // minizip leaves out, syncs the file, puts it in place of whatever was
    // at the path, and syncs the folder. False when anything failed, a
    // write included; the path is then left as it was, unless only the
    // folder's sync failed (see ReplacementFile).
    bool finish(bool closed);

    // Gives up: the file beside the path is removed and the lock released,
    // so that the path is as it was before create or append.
    void abandon();

    // True when device and inode are those of the file being written or of
    // the archive it will replace: whatever path leads there, a file that is
    // the archive, old or new, never goes into it.
    bool isArchive(dev_t device, ino_t inode) const;

    // True when path leads to the archive's path, through links to it or to
    // a folder on the way: where no archive was, nothing is there to compare
    // by device and inode until the new one is put in place.
    bool leadsToArchivePath(const std::string& path) const;

private:
    void reset();
    bool writeKeptDirectory() noexcept;
    bool writeKeptDirectoryOrThrow();
    // The steps of append: the archive opened and locked, its status in
    // *locked; then checked whole. False, with failure_ set, when one fails.
    bool lockArchive(const std::string& path, struct stat* locked);
    bool checkArchive(const std::string& path, std::uint64_t size);
    // Records why a step failed, with errno as the system left it.
    bool failWith(ErrorCode code) noexcept;
    bool failWithSystemError(ErrorCode fallback) noexcept;

    std::string path_;
    utils::orvel_ustring shownPath_;  // path_ as errors name it
    std::string place_;               // path_ with its folder resolved (see placeOf)
    ReplacementFile replacement_;     // not made for a device or a FIFO
    Descriptor lock_;                 // the archive, open and locked while appending
    bool startsEmpty_ = false;
    std::string keptComment_;
    Error failure_;
    // Kept by the file functions: a failed write, seek or close, and the
    // open file.
    TrackedWrites tracked_;
    // Where each entry taken back began, in order.
    std::vector<std::uint64_t> takenBack_;
    // The memory minizip's directory is written to (see prepareClose): a
    // file as long as the archive, empty up to where the directory starts.
    Descriptor directory_;
    std::uint64_t directoryStart_ = 0;
    // Device and inode of the archive being replaced, if any, and of the
    // file being written.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        bool known = false;
        static Identity of(const struct stat& status) { return {status.st_dev, status.st_ino, true}; }
        bool is(dev_t otherDevice, ino_t otherInode) const
        {
            return known && device == otherDevice && inode == otherInode;
        }
    };
    Identity original_;
    Identity written_;
    zlib_filefunc64_def functions_ = {};
};

// For the owner's deleter, which the public header's inline destructor
// calls through a pointer.
void destroyArchiveTarget(ArchiveTarget* target) noexcept;

}  // namespace detail
}  // namespace zip
}  // namespace orvel
