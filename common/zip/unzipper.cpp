// UnZipper: the archive object, extraction of the current entry, and
// extraction of the whole archive.
#include <zip/zip.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <utime.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>

#include <utils/fileutils.h>
#include <zip/detail/buffered_file.h>
#include <zip/detail/current_entry.h>
#include <zip/detail/destination.h>
#include <zip/detail/entry_data.h>
#include <zip/detail/entry_inflater.h>
#include <zip/detail/output_path.h>
#include <zip/detail/stdio_file.h>

namespace orvel {
namespace zip {

using namespace orvel::utils;

namespace {

using detail::Destination;
using detail::kReadChunk;
constexpr unsigned kPermissionBits = 0777;
constexpr unsigned kOwnerRead = 0400;
constexpr unsigned kModeWhenNoneStored = 0666;
constexpr orvel_ustring::unit_type kSlash = '/';

bool isFolderEntry(const orvel_ustring& storedName)
{
    return !storedName.empty() && storedName[storedName.length() - 1] == kSlash;
}

// The Unix mode in the high half of the external attributes, permission bits
// only; the owner can always read what we write.
mode_t restoredMode(uLong externalAttributes)
{
    const unsigned stored = (externalAttributes >> 16) & kPermissionBits;
    return static_cast<mode_t>(stored != 0 ? (stored | kOwnerRead) : kModeWhenNoneStored);
}

// Entry data reaches a stream in pieces of kReadChunk bytes, and a file a
// window at a time. It is inflated in windows of up to kReadWindow: zlib
// copies each call's output into its own history as well, and small windows
// make that copy and the call overhead a large part of the work.
constexpr unsigned kReadWindow = 256 * 1024;

// The window for an entry: its stored size rounded up to whole pieces,
// between one piece and kReadWindow (minizip never reads past the stored size).
unsigned windowFor(const unz_file_info& info)
{
    const std::uint64_t pieces = (std::uint64_t{info.uncompressed_size} + kReadChunk - 1) / kReadChunk;
    return static_cast<unsigned>(
        std::min<std::uint64_t>(std::max<std::uint64_t>(pieces, 1) * kReadChunk, kReadWindow));
}

// Entries that take more than one window are inflated straight from the
// archive's file; a smaller one is a single minizip call, whose reads come
// from the windows of the archive's file functions.
bool inflatesDirectly(const unz_file_info& info)
{
    return info.compression_method == detail::kMethodDeflated && info.uncompressed_size > kReadWindow;
}

// Passes on the part of count bytes, read at position in the entry's data,
// that lies at or past skip (the bytes before it went out already).
bool deliverPast(Destination* destination, const unsigned char* data, std::uint64_t count, std::uint64_t position,
                 std::uint64_t skip)
{
    if (position + count <= skip)
        return true;
    const std::uint64_t already = skip > position ? skip - position : 0;
    return destination->deliver(data + already, static_cast<std::size_t>(count - already));
}

// Reads the open entry from its start through windows of windowSize
// bytes, skipping the first skip bytes (delivered already) and passing on
// the rest up to the end or an error, exactly as reading in single pieces
// from the start would have.
int readInWindows(unzFile archive, const unz_file_info& info, unsigned char* window, unsigned windowSize,
                  std::uint64_t skip, Destination* destination)
{
    for (std::uint64_t position = 0;;) {
        const int got = unzReadCurrentFile(archive, window, windowSize);
        if (got < 0) {
            if (windowSize <= kReadChunk)
                return got;
            // The error dropped what this window had decoded before it. Read
            // the entry again in single pieces, so that exactly the bytes
            // before the error reach the destination, as they always have.
            unzCloseCurrentFile(archive);
            if (detail::openEntryData(archive, info) != UNZ_OK)
                return got;
            return readInWindows(archive, info, window, kReadChunk, std::max(position, skip), destination);
        }
        if (got == 0)
            return destination->check.matches(info) ? UNZ_OK : UNZ_CRCERROR;
        if (!deliverPast(destination, window, static_cast<std::uint64_t>(got), position, skip))
            return UNZ_ERRNO;
        position += static_cast<std::uint64_t>(got);
    }
}

// Reads the open entry to its end through window, passing it to file or
// stream, and checks CRC-32 and length at the end. Returns 0, -1 for a
// failed write, -105 for a mismatch, or minizip's error. archiveFile is set
// when the entry was opened raw for inflateEntryData.
int copyEntryData(unzFile archive, detail::BufferedFile* archiveFile, const unz_file_info& info,
                  unsigned char* window, unsigned windowSize, std::FILE* file, std::ostream* stream)
{
    Destination destination{file, stream, {}};
    std::uint64_t delivered = 0;
    if (archiveFile != nullptr) {
        const std::uint64_t dataStart = unzGetCurrentFileZStreamPos64(archive);
        switch (detail::inflateEntryData(archiveFile, dataStart, info, window, windowSize, &destination,
                                         &delivered)) {
            case detail::InflateOutcome::kDone:
                return UNZ_OK;
            case detail::InflateOutcome::kWriteFailed:
                return UNZ_ERRNO;
            case detail::InflateOutcome::kNotDone:
                break;
        }
        // Whatever is wrong with the data, minizip gives it the result, the
        // bytes and the state at the destructor's close it always has.
        unzCloseCurrentFile(archive);
        const int reopened = detail::openEntryData(archive, info);
        if (reopened != UNZ_OK)
            return reopened;
    }
    return readInWindows(archive, info, window, windowSize, delivered, &destination);
}

// Opens the archive through the buffered file functions; *archiveFile is
// the file they opened, null when the archive did not open.
unzFile openArchive(const orvel_ustring& archivePath, detail::BufferedFile** archiveFile)
{
    zlib_filefunc64_def functions;
    detail::fillBufferedReadFunctions(&functions, archiveFile);
    unzFile archive = unzOpen2_64(archivePath.utf8().c_str(), &functions);
    if (archive == nullptr)
        *archiveFile = nullptr;  // closed again by minizip
    return archive;
}

}  // namespace

UnZipper::UnZipper(const orvel_ustring& archivePath) : archivePath_(archivePath)
{
    archive_ = openArchive(archivePath_, &archiveFile_);
}

UnZipper::UnZipper(const orvel_ustring& archivePath, const orvel_ustring& destinationFolder)
    : archivePath_(archivePath), destinationFolder_(FixPathString(destinationFolder))
{
    archive_ = openArchive(archivePath_, &archiveFile_);
}

UnZipper::~UnZipper()
{
    if (archive_ == nullptr)
        return;
    // Closing the open entry is where minizip reports its CRC-32 check.
    const int result = unzCloseCurrentFile(archive_);
    if (result != UNZ_OK)
        std::printf("error %d with zipfile in unzCloseCurrentFile\n", result);
    unzClose(archive_);
}

int UnZipper::ExtractCurrentFile()
{
    detail::CurrentEntry entry;
    const int infoResult = detail::readCurrentEntry(archive_, &entry);
    if (infoResult != UNZ_OK)
        return infoResult;
    if (detail::nameWasCut(entry))
        return UNZ_ERRNO;

    const orvel_ustring storedName(entry.name);
    if (!detail::staysInsideDestination(storedName))
        return UNZ_ERRNO;  // refused before anything is created
    const orvel_ustring entryDirectory = GetFileDirectory(storedName);
    const orvel_ustring entryLeaf = GetFileName(storedName, true);
    const orvel_ustring rebuiltName = AppendToPath(entryDirectory, entryLeaf);
    const orvel_ustring outputPath = FixPathString(AppendToPath(destinationFolder_, rebuiltName));

    // An empty destination is the current folder: parents are made there too.
    const orvel_ustring parentFolder = AppendToPath(destinationFolder_, entryDirectory);
    if (!MakeDirectory(parentFolder))
        return UNZ_ERRNO;
    if (isFolderEntry(storedName))
        return MakeDirectory(AppendToPath(parentFolder, entryLeaf)) ? UNZ_OK : UNZ_ERRNO;

    // Set when the entry is inflated straight from the file, opened raw.
    detail::BufferedFile* const directFile = inflatesDirectly(entry.info) ? archiveFile_ : nullptr;
    const int openResult = detail::openEntryData(archive_, entry.info, directFile != nullptr);
    if (openResult != UNZ_OK)
        return openResult;
    const unsigned windowSize = windowFor(entry.info);
    std::unique_ptr<unsigned char[]> window(new (std::nothrow) unsigned char[windowSize]);
    if (!window)
        return UNZ_INTERNALERROR;

    int result = UNZ_OK;
    if (outputStream_ != nullptr) {
        result = copyEntryData(archive_, directFile, entry.info, window.get(), windowSize, nullptr, outputStream_);
    } else {
        detail::StdioFile file(outputPath.empty() ? nullptr : OpenFile(outputPath, "wb"));
        if (!file) {
            result = UNZ_ERRNO;
        } else {
            result = copyEntryData(archive_, directFile, entry.info, window.get(), windowSize, file.get(), nullptr);
            const bool closed = detail::closeFile(file);
            if (result == UNZ_OK && !closed)
                result = UNZ_ERRNO;
            if (result == UNZ_OK) {
                // After the close, so that neither the umask nor the writes interfere.
                ::chmod(FileSystemRepresentation(outputPath).c_str(), restoredMode(entry.info.external_fa));
                ChangeFileDate(outputPath, entry.info.dosDate, entry.info.tmu_date);
            }
        }
    }

    // Recorded whatever the result: the caller may want to clean up after a failure.
    if (recording_)
        recordedPaths_.push_back(outputPath);
    return result;
}

void UnZipper::ChangeFileDate(const orvel_ustring& path, unsigned long /*dosDate*/, tm_unz date)
{
    struct tm local = {};
    local.tm_sec = static_cast<int>(date.tm_sec);
    local.tm_min = static_cast<int>(date.tm_min);
    local.tm_hour = static_cast<int>(date.tm_hour);
    local.tm_mday = static_cast<int>(date.tm_mday);
    local.tm_mon = static_cast<int>(date.tm_mon);
    const int year = static_cast<int>(date.tm_year);
    local.tm_year = year > 1900 ? year - 1900 : year;
    local.tm_isdst = -1;  // the date is local time; let mktime find its offset

    struct utimbuf times;
    times.actime = std::mktime(&local);
    times.modtime = times.actime;
    ::utime(path.utf8().c_str(), &times);
}

int UnZipper::Extract()
{
    if (!IsDirectory(destinationFolder_)) {
        MakeDirectory(destinationFolder_);
        if (!IsDirectory(destinationFolder_))
            return 0;
    }
    if (!IsFile(archivePath_))
        return 0;

    unz_global_info global;
    if (unzGetGlobalInfo(archive_, &global) != UNZ_OK || global.number_entry == 0)
        return 0;
    // From the current entry on: no rewind, so a second call starts at the last entry.
    for (uLong index = 0; index < global.number_entry; ++index) {
        if (ExtractCurrentFile() != UNZ_OK)
            return 0;
        if (index + 1 < global.number_entry && unzGoToNextFile(archive_) != UNZ_OK)
            return 0;
    }
    return static_cast<int>(global.number_entry);
}

int UnZipper::UnZip(const orvel_ustring& archivePath, const orvel_ustring& destinationFolder)
{
    UnZipper reader(archivePath, destinationFolder);
    return reader.Extract();
}

}  // namespace zip
}  // namespace orvel
