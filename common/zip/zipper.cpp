// Zipper: opening and closing archives, the ignore set, and single files.
#include <zip/zip.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include <utils/fileutils.h>
#include <zip/write/archive_target.h>
#include <zip/write/stream_deflater.h>
#include <zip/write/minizip_entry.h>
#include <zip/write/entry_prefetcher.h>
#include <zip/format/bounds.h>
#include <zip/io/stdio_file.h>
#include <zip/format/whole_entry.h>

namespace orvel {
namespace zip {

using namespace orvel::utils;

namespace {

constexpr std::size_t kCopyChunk = 32768;
constexpr orvel_ustring::unit_type kSlash = '/';

// Streams the file at path, 32 KiB at a time, into write(chunk, count),
// which returns false to stop. False when the file cannot be opened, grows
// past what an entry surely holds once deflated, or a write is refused. A
// read error ends the file as its end does.
template <typename Write>
bool streamFile(const orvel_ustring& path, Write write)
{
    if (path.empty())
        return false;
    detail::StdioFile file(OpenFile(path, "rb"));
    if (!file)
        return false;
    // On the stack: a heap block per file would interleave with the deflate
    // state allocated and freed per entry, and make the C library return and
    // re-fetch memory from the system for every file.
    unsigned char chunk[kCopyChunk];
    std::uint64_t total = 0;
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, kCopyChunk, file.get());
        if (got == 0)
            return true;
        total += got;
        if (total > detail::kMaxDeflatableSize)
            return false;
        if (!write(chunk, static_cast<unsigned>(got)))
            return false;
    }
}

// Reads the file at path whole into the compressors' area, when it holds at
// most expected bytes (its size when looked at): true with *count set. False
// when it cannot be opened, memory is short or it has grown; it is then
// read again as a stream, which reports what is wrong as before.
bool readWholeFile(const orvel_ustring& path, std::size_t expected, detail::WholeDeflater* whole,
                   std::size_t* count)
{
    if (path.empty())
        return false;
    detail::StdioFile file(OpenFile(path, "rb"));
    unsigned char* area = file ? whole->inputArea(expected) : nullptr;
    if (area == nullptr)
        return false;
    // One byte more than expected tells a file that grew. A read error ends
    // the file as its end does, as when streaming.
    const std::size_t room = expected + 1;
    std::size_t got = 0;
    while (got < room) {
        const std::size_t read = std::fread(area + got, 1, room - got, file.get());
        if (read == 0)
            break;
        got += read;
    }
    *count = got;
    return got <= expected;
}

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

}  // namespace

namespace detail {

void fillEntryDate(time_t modificationTime, tm_zip* date)
{
    struct tm local;
    if (localtime_r(&modificationTime, &local) == nullptr)
        return;
    date->tm_sec = static_cast<uInt>(local.tm_sec);
    date->tm_min = static_cast<uInt>(local.tm_min);
    date->tm_hour = static_cast<uInt>(local.tm_hour);
    date->tm_mday = static_cast<uInt>(local.tm_mday);
    date->tm_mon = static_cast<uInt>(local.tm_mon);
    date->tm_year = static_cast<uInt>(local.tm_year + 1900);
}

int openDeflatedEntry(zipFile archive, const char* entryName, const zip_fileinfo& info, int level)
{
    return zipOpenNewFileInZip3(archive, entryName, &info, nullptr, 0,  // no local extra field
                                nullptr, 0,                             // no central extra field
                                nullptr,                                // no entry comment
                                Z_DEFLATED, level,
                                0,  // minizip compresses
                                -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0);  // no password
}

}  // namespace detail

Zipper::Zipper(const orvel_ustring& archivePath, const orvel_ustring& baseFolder, bool append)
    : deflater_(nullptr, &detail::destroyEntryDeflater), target_(nullptr, &detail::destroyArchiveTarget)
{
    OpenZip(archivePath, baseFolder, append);
}

Zipper::Zipper(const orvel_ustring& archivePath, const orvel_ustring& baseFolder,
               std::set<orvel_ustring> ignoreSet, bool append)
    : ignoreSet_(std::move(ignoreSet)),
      deflater_(nullptr, &detail::destroyEntryDeflater),
      target_(nullptr, &detail::destroyArchiveTarget)
{
    OpenZip(archivePath, baseFolder, append);
}

bool Zipper::OpenZip(const orvel_ustring& archivePath, const orvel_ustring& baseFolder, bool append)
{
    CloseZip();
    if (archivePath.empty())
        return false;

    if (!baseFolder.empty()) {
        baseFolder_ = FixPathString(baseFolder);
        if (baseFolder_[baseFolder_.length() - 1] != kSlash)
            baseFolder_ += kSlash;
    }
    archivePath_ = FixPathString(archivePath);

    if (!target_)
        target_.reset(new (std::nothrow) detail::ArchiveTarget);
    if (!target_)
        return false;
    const bool appending = append && FileExists(archivePath);
    const std::string path = archivePath_.utf8();
    if (!(appending ? target_->append(path) : target_->create(path)))
        return false;
    archive_ =
        zipOpen2_64(target_->writePath().c_str(), appending ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE,
                    nullptr, target_->fileFunctions());
    if (archive_ == nullptr)
        target_->abandon();
    return archive_ != nullptr;
}

bool Zipper::CloseZip()
{
    if (archive_ == nullptr)
        return true;
    const int result = zipClose(archive_, nullptr);
    archive_ = nullptr;
    return target_->finish(result == ZIP_OK);
}

bool Zipper::IgnoreFile(const orvel_ustring& path)
{
    for (const orvel_ustring& ignored : ignoreSet_) {
        if (ComparePath(path, ignored) == 0)
            return true;
    }
    return false;
}

bool Zipper::AddFileToZip(const orvel_ustring& path, bool keepFolders)
{
    if (IgnoreFile(path))
        return true;
    // The archive being written never goes into itself.
    if (archive_ != nullptr && ComparePath(path, archivePath_) == 0)
        return true;

    zip_fileinfo info;
    std::memset(&info, 0, sizeof info);
    info.tmz_date = detail::kEarliestEntryDate;  // a file without a status still gets a valid date
    orvel_ustring workingPath = FixPathString(path);

    struct stat status;
    bool holdsWhole = false;  // small enough to compress in one piece
    if (FileStatus(workingPath, status)) {
        // By device and inode too, so that no path reaches the archive: a
        // link to it or to a folder above it, a hard link, an append's copy.
        if (archive_ != nullptr && target_ && target_->isArchive(status.st_dev, status.st_ino))
            return true;
        if (!detail::fitsInEntry(static_cast<std::uint64_t>(status.st_size)))
            return false;
        info.tmz_date = detail::entryDateOf(status.st_mtime);
        // Only a regular file can be read twice, should it grow meanwhile.
        holdsWhole =
            S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) <= detail::kWholeEntryLimit;
    }

    if (!baseFolder_.empty() && hasPrefix(workingPath, baseFolder_))
        workingPath = workingPath.substr(baseFolder_.length());

    // A normal form is its folder and its name joined again, so with folders
    // kept the entry is named by the path itself.
    const orvel_ustring entryName = keepFolders ? workingPath : GetFileName(workingPath, true);

    const std::string entryUtf8 = entryName.utf8();
    detail::EntryDeflater* deflater = detail::deflaterOf(deflater_);
    detail::EntryPrefetcher* prefetcher = deflater != nullptr ? deflater->prefetcher() : nullptr;
    std::size_t count = 0;
    if (archive_ != nullptr && prefetcher != nullptr && holdsWhole) {
        // Within a tree the file comes read and compressed. One that changed
        // since, or could not be prepared, is streamed: the workers' memory
        // is all the memory a tree takes for whole files.
        const std::unique_ptr<detail::PrefetchedEntry> prefetched = prefetcher->take(path.utf8());
        if (prefetched && prefetched->sameFileAs(status)) {
            bool refused = false;
            const int closed = detail::storeWhole(archive_, entryUtf8.c_str(), info, Z_DEFAULT_COMPRESSION,
                                                  prefetched->entry, &refused);
            return refused || closed == ZIP_OK;
        }
    } else if (archive_ != nullptr && deflater != nullptr && holdsWhole &&
               readWholeFile(path, static_cast<std::size_t>(status.st_size), &deflater->whole(), &count) &&
               deflater->whole().prepare(Z_DEFAULT_COMPRESSION, count)) {
        detail::WholeDeflater& whole = deflater->whole();
        const int closed = whole.add(archive_, entryUtf8.c_str(), info, whole.input(), count);
        return whole.refused() || closed == ZIP_OK;
    }
    if (archive_ == nullptr || deflater == nullptr ||
        !deflater->begin(archive_, entryUtf8.c_str(), info, Z_DEFAULT_COMPRESSION)) {
        if (detail::openDeflatedEntry(archive_, entryUtf8.c_str(), info, Z_DEFAULT_COMPRESSION) != ZIP_OK)
            return true;
        const bool copied = CopyFileToZipArchive(path);
        const bool closed = zipCloseFileInZip(archive_) == ZIP_OK;
        return copied && closed;
    }
    // The entry opens with its first deflated bytes; until then a refusal
    // by minizip means nothing was written, as when it refuses up front.
    const bool copied = streamFile(path, [deflater](const unsigned char* chunk, unsigned count) {
        return deflater->write(chunk, count);
    });
    const int closed = deflater->end();
    if (deflater->refused())
        return true;
    return copied && closed == ZIP_OK;
}

bool Zipper::CopyFileToZipArchive(const orvel_ustring& path)
{
    if (archive_ == nullptr)
        return false;
    return streamFile(path, [this](const unsigned char* chunk, unsigned count) {
        return zipWriteInFileInZip(archive_, chunk, count) == ZIP_OK;
    });
}

}  // namespace zip
}  // namespace orvel

int filetime(const orvel::utils::orvel_ustring& path, tm_zip* date, unsigned long* /*dosDate*/)
{
    struct stat status;
    if (!orvel::utils::FileStatus(path, status))
        return 0;
    orvel::zip::detail::fillEntryDate(status.st_mtime, date);
    return 1;
}
