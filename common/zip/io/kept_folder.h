#pragma once

// The folder the last file of a whole extraction went in, kept open for the
// files after it in the same folder, so that each of them is made there
// without walking its path again.

#include <sys/types.h>

#include <string>

#include <zip/io/descriptor.h>

namespace orvel {
namespace zip {
namespace detail {

// The folder is the object the walk found below the destination, never a
// path: the files made in it later land in that object, as a file made in
// a folder opened moments before does. Not copyable.
class KeptFolder {
public:
    KeptFolder() = default;
    KeptFolder(const KeptFolder&) = delete;
    KeptFolder& operator=(const KeptFolder&) = delete;

    // The folder kept for relative (below the destination, in normal form),
    // handed over; none when nothing or another folder is kept, which is
    // then closed. Either way, what is learnt next is about relative.
    Descriptor take(const std::string& relative);

    // Keeps folder, open on the relative of the last take, for the next take.
    void keep(Descriptor folder);

    // Closes what is kept and forgets what was learnt of it: after anything
    // but a file made in the folder of the last take.
    void forget();

    // Whether newFile, just made at a free name in the folder of the last
    // take with the same mode as the files before it, already has
    // permission bits mode. What the system gives a new file there (the
    // umask, or the folder's default access list) is the same for every
    // file made in one folder with one mode: the first file's own mode is
    // read, and the answer for the others follows from it. False when that
    // mode cannot be read.
    bool newFileHasMode(int newFile, mode_t mode);

private:
    std::string relative_;
    Descriptor folder_;
    bool newFileModeKnown_ = false;
    mode_t newFileMode_ = 0;
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
