#pragma once

// Where kestova zip writes when its paths lie in several folders, which the
// library writes through several opens of one archive: a file beside the
// archive (a copy of it, for an append), which replaces the archive only
// once every path is in. Until then, and after a failure or a cancel, what
// was at the archive's path stays as it was.

#include <string>

namespace kestova {

class StagedArchive {
public:
    StagedArchive() = default;
    // Removes the staged file unless it was committed.
    ~StagedArchive();

    StagedArchive(const StagedArchive&) = delete;
    StagedArchive& operator=(const StagedArchive&) = delete;

    // Makes the file beside archive: empty, or with append a copy of the
    // archive when there is one. False, errno set, when that fails.
    bool stage(const std::string& archive, bool append);

    // Where to write.
    const std::string& path() const { return staged_; }

    // Puts the staged file in the archive's place, with the mode of the
    // archive it replaces, and syncs the folder. False, errno set, when the
    // rename fails; the staged file is then removed.
    bool commit();

private:
    std::string archive_;
    std::string staged_;
};

}  // namespace kestova
