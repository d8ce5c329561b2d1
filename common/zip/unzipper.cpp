// UnZipper: the archive object, extraction of the current entry, and
// extraction of the whole archive.
#include <zip/zip.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>

#include <utils/fileutils.h>
#include <zip/detail/buffered_file.h>
#include <zip/detail/current_entry.h>
#include <zip/detail/data_check.h>
#include <zip/detail/entry_data.h>
#include <zip/detail/output_path.h>
#include <zip/detail/stdio_file.h>

namespace orvel {
namespace zip {

using namespace orvel::utils;

namespace {

constexpr unsigned kReadChunk = 8192;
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

// Writes all count bytes to descriptor; false on an error.
bool writeAll(int descriptor, const unsigned char* data, std::size_t count)
{
    while (count > 0) {
        const ssize_t written = ::write(descriptor, data, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

// Where the data goes, and what it was checked against so far.
struct Destination {
    std::FILE* file;
    std::ostream* stream;
    detail::DataCheck check;

    // Passes count bytes on: to a stream in pieces of kReadChunk, to a file
    // in one write, straight from the window (a file buffer would only add
    // a copy of every byte). False when a write fails.
    bool deliver(const unsigned char* data, std::size_t count)
    {
        check.add(data, count);
        if (file != nullptr)
            return writeAll(fileno(file), data, count);
        for (std::size_t done = 0; done < count; done += kReadChunk) {
            const std::size_t piece = std::min<std::size_t>(kReadChunk, count - done);
            stream->write(reinterpret_cast<const char*>(data + done), static_cast<std::streamsize>(piece));
            if (stream->fail())
                return false;
        }
        return true;
    }
};

// Reads the open entry from its start in single pieces, skipping the first
// skip bytes (delivered already) and passing on the rest up to the end or
// an error, exactly as reading in pieces from the start would have.
int readInPieces(unzFile archive, const unz_file_info& info, unsigned char* piece, std::uint64_t skip,
                 Destination* destination)
{
    for (std::uint64_t skipped = 0;;) {
        const int got = unzReadCurrentFile(archive, piece, kReadChunk);
        if (got < 0)
            return got;
        if (got == 0)
            return destination->check.matches(info) ? UNZ_OK : UNZ_CRCERROR;
        const auto count = static_cast<std::uint64_t>(got);
        if (skipped + count <= skip) {
            skipped += count;
            continue;
        }
        const std::uint64_t already = skip > skipped ? skip - skipped : 0;
        skipped = skip;
        if (!destination->deliver(piece + already, static_cast<std::size_t>(count - already)))
            return UNZ_ERRNO;
    }
}

// Reads the open entry to its end through window, passing each piece to
// file or stream, and checks CRC-32 and length at the end. Returns 0, -1
// for a failed write, -105 for a mismatch, or minizip's read error.
int copyEntryData(unzFile archive, const unz_file_info& info, unsigned char* window, unsigned windowSize,
                  std::FILE* file, std::ostream* stream)
{
    Destination destination{file, stream, {}};
    std::uint64_t delivered = 0;
    for (;;) {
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
            return readInPieces(archive, info, window, delivered, &destination);
        }
        if (got == 0)
            return destination.check.matches(info) ? UNZ_OK : UNZ_CRCERROR;
        if (!destination.deliver(window, static_cast<std::size_t>(got)))
            return UNZ_ERRNO;
        delivered += static_cast<std::uint64_t>(got);
    }
}

unzFile openArchive(const orvel_ustring& archivePath)
{
    zlib_filefunc64_def functions;
    detail::fillBufferedReadFunctions(&functions);
    return unzOpen2_64(archivePath.utf8().c_str(), &functions);
}

}  // namespace

UnZipper::UnZipper(const orvel_ustring& archivePath) : archivePath_(archivePath)
{
    archive_ = openArchive(archivePath_);
}

UnZipper::UnZipper(const orvel_ustring& archivePath, const orvel_ustring& destinationFolder)
    : archivePath_(archivePath), destinationFolder_(FixPathString(destinationFolder))
{
    archive_ = openArchive(archivePath_);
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

    const int openResult = detail::openEntryData(archive_, entry.info);
    if (openResult != UNZ_OK)
        return openResult;
    const unsigned windowSize = windowFor(entry.info);
    std::unique_ptr<unsigned char[]> window(new (std::nothrow) unsigned char[windowSize]);
    if (!window)
        return UNZ_INTERNALERROR;

    int result = UNZ_OK;
    if (outputStream_ != nullptr) {
        result = copyEntryData(archive_, entry.info, window.get(), windowSize, nullptr, outputStream_);
    } else {
        detail::StdioFile file(outputPath.empty() ? nullptr : OpenFile(outputPath, "wb"));
        if (!file) {
            result = UNZ_ERRNO;
        } else {
            result = copyEntryData(archive_, entry.info, window.get(), windowSize, file.get(), nullptr);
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
