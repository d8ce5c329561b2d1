// One file added as one entry, alone or as part of a folder tree.
#include <zip/write/file_adder.h>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include <utils/fileutils.h>
#include <zip/format/bounds.h>
#include <zip/format/entry_names.h>
#include <zip/io/long_path.h>
#include <zip/status/failure.h>
#include <zip/write/archive_itself.h>
#include <zip/write/archive_target.h>
#include <zip/write/entry_header.h>
#include <zip/write/entry_writer.h>
#include <zip/write/file_source.h>
#include <zip/write/writer_state.h>

namespace orvel {
namespace zip {
namespace detail {

using namespace orvel::utils;

namespace {

bool hasPrefix(const orvel_ustring& text, const orvel_ustring& prefix)
{
    if (prefix.length() > text.length())
        return false;
    for (std::size_t i = 0; i < prefix.length(); ++i) {
        if (text[i] != prefix[i])
            return false;
    }
    return true;
}

// Drops the base folder from the start of a normal form that lies below it;
// false, path unchanged, for any other path.
bool dropBaseFolder(const orvel_ustring& baseFolder, orvel_ustring* path)
{
    if (baseFolder.empty() || !hasPrefix(*path, baseFolder))
        return false;
    *path = path->substr(baseFolder.length());
    return true;
}

// The absolute normal form of a relative path; empty when the current
// folder cannot be told.
orvel_ustring absoluteFormOf(const orvel_ustring& relative)
{
    std::vector<char> folder(PATH_MAX);
    while (::getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE)
            return orvel_ustring();
        folder.resize(folder.size() * 2);
    }
    return FixPathString(AppendToPath(orvel_ustring(folder.data()), relative));
}

// The name the file at path is stored under, below baseFolder; false, with
// the reason in *why, when the current folder cannot be told.
bool entryNameOf(const orvel_ustring& baseFolder, const orvel_ustring& path, bool keepFolders,
                 orvel_ustring* name, Error* why)
{
    orvel_ustring workingPath = FixPathString(path);
    // No stored name climbs with "..": a file reached that way from outside
    // the base is named by its absolute path, as a file named absolutely is.
    if (!dropBaseFolder(baseFolder, &workingPath) && keepFolders && climbsAboveStart(workingPath)) {
        workingPath = absoluteFormOf(workingPath);
        if (workingPath.empty()) {
            *why = systemFailure(errno, ErrorCode::ReadFailed, path);
            return false;
        }
        dropBaseFolder(baseFolder, &workingPath);
    }
    // A normal form is its folder and its name joined again, so with folders
    // kept the entry is named by the path itself.
    *name = keepFolders ? workingPath : GetFileName(workingPath, true);
    return true;
}

}  // namespace

bool FileAdder::add(Zipper& zipper, const orvel_ustring& path, bool keepFolders, ProgressReporter& reporter,
                    Error* why, const struct stat* known)
{
    *why = Error();
    if (zipper.IgnoreFile(path))
        return true;
    const bool open = zipper.archive_ != nullptr;
    if (open && isArchiveItself(*zipper.target_, zipper.archivePath_, path))
        return true;
    orvel_ustring entryName;
    if (!entryNameOf(zipper.baseFolder_, path, keepFolders, &entryName, why))
        return false;
    const std::string statusPath = FixPathString(path).utf8();

    // A file that changes while it is read is read once more; one that
    // changes again is not added. Either way a failed entry leaves no trace.
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat status;
        // The status the totals were counted from serves the first reading.
        const bool reused = attempt == 0 && known != nullptr;
        if (reused)
            status = *known;
        const bool hasStatus = reused || statAnyLength(statusPath, status);
        const int statusError = errno;
        if (open &&
            isArchiveItself(*zipper.target_, zipper.archivePath_, path, true, hasStatus ? &status : nullptr))
            return true;
        // Only regular files hold an entry's data: a FIFO, a socket or a
        // device could block or never end.
        if (hasStatus && !S_ISREG(status.st_mode)) {
            *why = failure(ErrorCode::NotRegularFile, path);
            return false;
        }
        if (hasStatus && !fitsInEntry(static_cast<std::uint64_t>(status.st_size))) {
            *why = failure(ErrorCode::EntryTooLarge, path);
            return false;
        }
        if (!open) {
            *why = failure(ErrorCode::NoArchiveOpen);
            return true;
        }
        // A file without a status has no data to give.
        if (!hasStatus) {
            *why = systemFailure(statusError, ErrorCode::ReadFailed, path);
            return false;
        }
        // A file read once more is still the same entry to the reports.
        if (attempt == 0 && !reporter.startEntry(entryName)) {
            *why = failure(ErrorCode::Cancelled, path);
            return false;
        }
        WriterState* writer = writerStateOf(zipper.writer_);
        FileSource source(path, &status, writer != nullptr ? writer->prefetcher : nullptr);
        const EntryHeader header = entryHeaderOf(entryName, &status, Z_DEFAULT_COMPRESSION);
        const bool written =
            writeEntry(zipper.archive_, zipper.target_.get(), writer, header, &source, &reporter, why);
        concerning(why, path);
        if (!source.changed() || reporter.cancelled())
            return written;
    }
    *why = failure(ErrorCode::FileChanged, path);
    return false;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
