#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include <minizip/ioapi.h>

#include <zip/io/descriptor.h>
#include <zip/io/tracked_file_functions.h>

namespace orvel {
namespace zip {
namespace detail {

// The file an archive is written to. A new archive is written in place.
// An append goes to a copy beside the archive, which replaces it only once
// the copy is closed whole, so that a failed or interrupted append leaves
// the archive as it was; the archive is locked meanwhile (flock), so that a
// second appender fails instead of interleaving. Every write minizip makes
// goes through file functions that remember a failure.
class ArchiveTarget {
public:
    ArchiveTarget() = default;
    ~ArchiveTarget() { abandon(); }
    ArchiveTarget(const ArchiveTarget&) = delete;
    ArchiveTarget& operator=(const ArchiveTarget&) = delete;

    // Prepares a new archive at path. Always true: minizip creates the file.
    bool create(const std::string& path);

    // Prepares an append to the archive at path: locks it, checks that it is
    // a whole, readable archive, and copies it beside itself with its mode.
    // False, the archive unchanged, when any of that fails. An archive of no
    // entries is not copied: minizip cannot append to one, so a new archive
    // is written beside it (startsEmpty), keeping its comment.
    bool append(const std::string& path);

    // True when the append found an archive of no entries, which minizip is
    // to create anew at writePath().
    bool startsEmpty() const { return startsEmpty_; }

    // The comment for minizip to close the archive with: that of an archive
    // of no entries appended to; null otherwise, where minizip keeps the
    // comment it read, if any.
    const char* commentToKeep() const { return startsEmpty_ ? keptComment_.c_str() : nullptr; }

    // Where minizip is to write, and the file functions to write with.
    const std::string& writePath() const { return temporaryPath_.empty() ? path_ : temporaryPath_; }
    zlib_filefunc64_def* fileFunctions() { return &functions_; }

    // Where the next entry starts in the file minizip writes, asked before
    // the entry is opened. False when the file is not open.
    bool nextEntryStart(std::uint64_t* position) const;

    // Takes back the entry that began at start, which minizip has just
    // closed: minizip writes on from start, over its data, and finish()
    // drops its central record, so that no trace of it is left. When the
    // file cannot be moved back, the archive is failed instead.
    void takeBackEntry(std::uint64_t start);

    // Fails the archive: finish() will return false, leaving what an
    // append or a failure leaves. For an entry half-written in a way that
    // cannot be taken back.
    void fail() { tracked_.failed = true; }

    // After minizip closed the archive (closed: whether that succeeded):
    // drops the records of entries taken back, adds the ZIP64 end records
    // minizip leaves out, then puts an appended copy in place of the
    // archive. False when anything failed, a write included; an append then
    // leaves the archive as it was.
    bool finish(bool closed);

    // Gives up: an appended copy is removed and the lock released.
    void abandon();

    // True when device and inode are those of the file being written or,
    // for an append, of the archive it will replace: whatever path leads
    // there, a file that is the archive never goes into it. The written
    // file's identity is taken at the first call after it was created.
    bool isArchive(dev_t device, ino_t inode);

private:
    void reset();

    std::string path_;
    std::string temporaryPath_;  // empty unless appending
    Descriptor lock_;            // the archive, open and locked while appending
    bool startsEmpty_ = false;
    std::string keptComment_;
    // Kept by the file functions: a failed write, seek or close, and the
    // open file.
    TrackedWrites tracked_;
    // Where each entry taken back began, in order.
    std::vector<std::uint64_t> takenBack_;
    // Device and inode of the archive being replaced (appending) and of the
    // file being written, this one known once minizip has created it.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        bool known = false;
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
