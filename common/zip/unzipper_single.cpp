// UnZipper: one named entry to a file, a stream or a byte buffer.
#include <zip/zip.h>

#include <algorithm>
#include <cstdint>

#include <sys/stat.h>

#include <utils/fileutils.h>
#include <zip/detail/current_entry.h>
#include <zip/detail/data_check.h>
#include <zip/detail/entry_data.h>
#include <zip/detail/size_bound.h>

namespace orvel {
namespace zip {

using namespace orvel::utils;

namespace {

// minizip's value for the exact, case-sensitive byte comparison (strcmp) on
// every build; 0 would leave it to the build's default.
constexpr int kExactNames = 1;

// unzReadCurrentFile counts in unsigned and answers in int.
constexpr std::uint64_t kLargestRead = std::uint64_t{1} << 30;

// The archive file's size, or 0 when it cannot be read.
std::uint64_t fileSize(const orvel_ustring& path)
{
    struct stat status;
    return FileStatus(path, status) ? static_cast<std::uint64_t>(status.st_size) : 0;
}

}  // namespace

bool UnZipper::ExtractFile(const orvel_ustring& entryName)
{
    if (unzLocateFile(archive_, entryName.utf8().c_str(), kExactNames) != UNZ_OK)
        return false;
    return ExtractCurrentFile() == UNZ_OK;
}

bool UnZipper::ExtractFileToOStream(const orvel_ustring& entryName, std::ostream* stream)
{
    // Clears the member on every way out, an exception from the stream included.
    struct StreamScope {
        std::ostream*& member;
        ~StreamScope() { member = nullptr; }
    } scope{outputStream_};
    outputStream_ = stream;
    return ExtractFile(entryName);
}

bool UnZipper::ExtractFileToBuffer(const orvel_ustring& entryName, std::vector<unsigned char>* buffer)
{
    if (buffer == nullptr)
        return false;
    if (unzLocateFile(archive_, entryName.utf8().c_str(), kExactNames) != UNZ_OK)
        return false;
    detail::CurrentEntry entry;
    if (detail::readCurrentEntry(archive_, &entry) != UNZ_OK)
        return false;
    if (detail::openEntryData(archive_, entry.info) != UNZ_OK)
        return false;
    if (!detail::sizesArePlausible(entry.info, fileSize(archivePath_)))
        return false;

    // Sized once from the stored size and filled in place.
    const std::uint64_t size = entry.info.uncompressed_size;
    buffer->resize(size);
    std::uint64_t filled = 0;
    while (filled < size) {
        const auto request = static_cast<unsigned>(std::min(size - filled, kLargestRead));
        const int got = unzReadCurrentFile(archive_, buffer->data() + filled, request);
        if (got <= 0)
            return false;  // an error, or the data ended before its stored size
        filled += static_cast<std::uint64_t>(got);
    }
    detail::DataCheck check;
    check.add(buffer->data(), buffer->size());
    return check.matches(entry.info);
}

bool UnZipper::ExtractOneFile(const orvel_ustring& archivePath, const orvel_ustring& entryName,
                              const orvel_ustring& destinationFolder)
{
    UnZipper reader(archivePath, destinationFolder);
    return reader.ExtractFile(entryName);
}

}  // namespace zip
}  // namespace orvel
