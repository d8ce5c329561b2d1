#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>

#include <zip/io/descriptor.h>

namespace orvel {
namespace zip {
namespace detail {

// A file being extracted, created without following anything already at
// its name. When the name is free the file is made there; when anything is
// there (a file, a link, a hard link to a file elsewhere, the archive being
// read) the data goes to a new file beside it, which replaces the name only
// once complete. So a link is replaced, never written through, and what was
// at the name survives a failed entry. Move-only in spirit: not copyable.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { abandon(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the file for path; false when it cannot be made.
    bool create(const std::string& path);
    int descriptor() const { return descriptor_.get(); }

    // Sets the mode and both times on the descriptor, closes it and puts
    // the file at its name. False when the close or the rename fails; the
    // new file is then gone and what was at the name stays.
    bool finish(mode_t mode, std::time_t time);

    // Gives up on a failed entry: a file made at a free name stays there as
    // written; a new file beside an existing one is removed.
    void abandon();

private:
    Descriptor descriptor_;
    std::string path_;
    std::string temporaryPath_;  // empty when the file was made at path_
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
