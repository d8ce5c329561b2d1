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

private:
    std::unique_ptr<orvel::zip::UnZipper> unzipper_;
};

// Why an archive whose listing came back empty could not be read; None for
// an archive that really holds no entries. The listing itself cannot say:
// the reason comes from an Extract into a scratch folder, which fails at
// once for a file that is no archive and does nothing for an empty one.
orvel::zip::Error emptyListingError(const std::string& archive);

}  // namespace kestova
