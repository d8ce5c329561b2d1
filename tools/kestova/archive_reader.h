#pragma once

// An UnZipper whose closing stays quiet. ~UnZipper prints a line on
// standard output when the archive closes with no entry's data open (after
// a listing, say); that line would land in the tool's own output, so the
// closing runs with standard output pointed at /dev/null.

#include <memory>
#include <string>

#include <zip/zip.h>

namespace kestova {

class ArchiveReader {
public:
    ArchiveReader(const std::string& archive, const std::string& destination);
    ~ArchiveReader();

    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    orvel::zip::UnZipper& operator*() { return *unzipper_; }
    orvel::zip::UnZipper* operator->() { return unzipper_.get(); }

    // Why the archive cannot be read, as the reader found on opening it (no
    // archive there, or a directory it will not trust); None for one that
    // can be read, an archive of no entries included.
    const orvel::zip::Error& openingError() const { return openingError_; }

private:
    std::unique_ptr<orvel::zip::UnZipper> unzipper_;
    orvel::zip::Error openingError_;
};

}  // namespace kestova
