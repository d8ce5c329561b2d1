#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <string>

#include <zip/io/descriptor.h>

namespace orvel {
namespace zip {
namespace detail {

// A new file that takes its target's name only once complete, made
// without following anything already at that name. A file made beside the
// target replaces it by a rename in the same folder, so a link at the name
// is replaced, never written through, and whatever was there survives any
// failure. Every step after the folder is opened (the creation, the rename,
// a removal) is taken relative to it, so the file ends up in that folder
// whatever becomes of the path that led there. Not copyable; the destructor
// abandons what is not finished.
class ReplacementFile {
public:
    // Before the umask, as fopen makes files.
    static constexpr mode_t kOrdinaryMode = 0666;

    // Whether finish waits for the file and its name to reach the disk.
    // Files extracted by the thousand are left to the system's own pace.
    enum class Durability { Cached, Synced };

    ReplacementFile() = default;
    ~ReplacementFile() { abandon(); }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Makes the file beside target, given mode (the umask applies), so that
    // a failure leaves nothing new. False, with errno set, when it cannot
    // be made, target is empty or ends with "/".
    bool createBeside(const std::string& target, mode_t mode);

    // How a file made beside its name starts: its owner's alone until
    // setModeAndTimes gives it its mode, or with the mode asked for (the
    // umask applies), as at its name, when it is to keep that mode.
    enum class Beside { OwnerOnly, AsAsked };

    // Makes the file called name in folder, which the object keeps until it
    // is finished or abandoned: at name itself, given mode (the umask
    // applies), when nothing is there; when anything is (a file, a link, a
    // hard link to a file elsewhere, the archive being read), beside it, as
    // beside says. False, with errno set, when it cannot be made or name is
    // empty.
    bool createAtFreeName(Descriptor folder, const std::string& name, mode_t mode,
                          Beside beside = Beside::OwnerOnly);

    int descriptor() const { return descriptor_.get(); }

    // Whether createAtFreeName made the file at its name, with the mode
    // asked for (as the umask leaves it), rather than beside it.
    bool madeAtName() const { return descriptor_ && temporaryName_.empty(); }

    // The path of the file createBeside made; empty after createAtFreeName,
    // or once finished or abandoned.
    const std::string& temporaryPath() const { return temporaryPath_; }

    // Writes all size bytes; false on an error.
    bool write(const unsigned char* data, std::size_t size);

    // Sets the mode and both times on the open file, where neither the
    // umask nor a link interferes. False, with errno set, when the mode
    // cannot be set (a file made beside its target would keep its owner-only
    // mode), but for a file system that keeps no modes (EPERM, ENOTSUP,
    // ENOSYS). Times that cannot be set are not a failure: the data is whole.
    bool setModeAndTimes(mode_t mode, std::time_t time);

    // Sets both times alone, for a file that has its mode already.
    void setTimes(std::time_t time);

    // Closes the file and, when it was made beside the target, renames it
    // over the target. Synced, the file is synced before the close and the
    // folder after the rename. False when the sync, the close (some file
    // systems report a failed write only then) or the rename fails, or
    // nothing was open; a file beside the target is then removed and what
    // was at the name stays. False too when the folder's sync fails (an I/O
    // error): the file is then in place, but may not survive a power loss.
    // After false, errno tells why.
    bool finish(Durability durability = Durability::Cached);

    // Gives up: a file made at a free name stays there as written; a file
    // beside the target is removed.
    void abandon();

    // Gives up and removes the file, wherever it was made: what was at the
    // name before stays, and nothing new is left.
    void remove();

    // Hands back the folder the file was made in, once it is finished or
    // abandoned, for the next file there; none before.
    Descriptor releaseFolder();

private:
    Descriptor folder_;
    Descriptor descriptor_;
    std::string name_;           // the target's name in folder_
    std::string temporaryName_;  // empty when the file was made at name_
    std::string temporaryPath_;  // its path, when createBeside made it
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
