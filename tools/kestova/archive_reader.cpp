/*
 * Opens the library's reader on an archive and keeps the error it reports then. On destruction the
 * reader closes while descriptor 1 points elsewhere, between saving and restoring the real output.
 */
#include "archive_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace kestova {

// The reader is declared before the error in the class, so it exists by the time LastError() is
// asked.
ArchiveReader::ArchiveReader(const std::string& archive, const std::string& destination)
    : unzipper_(std::make_unique<orvel::zip::UnZipper>(orvel::utils::orvel_ustring(archive),
                                                       orvel::utils::orvel_ustring(destination))),
      openingError_(unzipper_->LastError())
{
}

ArchiveReader::~ArchiveReader()
{
    // What the tool printed goes out first; only the closing's line is lost.
    std::fflush(stdout);
    const int savedOutput = ::dup(STDOUT_FILENO);
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Nothing is redirected unless the saved duplicate exists, since without it the real output
    // could not come back.
    const bool silenced = savedOutput >= 0 && nowhere >= 0 && ::dup2(nowhere, STDOUT_FILENO) >= 0;
    unzipper_.reset();
    // The closing's line may still sit in stdio's buffer; left there until after the restore, it
    // would reach the real output.
    std::fflush(stdout);
    if (silenced)
        ::dup2(savedOutput, STDOUT_FILENO);
    if (nowhere >= 0)
        ::close(nowhere);
    if (savedOutput >= 0)
        ::close(savedOutput);
}

}  // namespace kestova
