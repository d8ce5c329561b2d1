/*
 * Creates and extracts zip archives with plain minizip calls, and inflates gzip data with zlib.
 * The zip functions return false at once when the archive cannot be opened; after that they carry
 * an ok flag to the end, so that handles are closed even when an entry fails. Both archive writers
 * start from setEarliestDate, and both extractors to disk go through makeParents and
 * extractCurrent.
 */
#include "minizip_floor.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <dirent.h>

namespace kestova_bench {

namespace {

void makeParents(const std::string& path)
{
    // Starting at index 1 skips the root slash: /a/b/c.txt creates /a, then /a/b. mkdir results
    // are ignored because existing folders fail too; a parent that is really missing shows up when
    // the file is opened.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0777);
}

// Writes the open entry's data to path in 8 KiB chunks.
bool extractCurrent(unzFile unz, const std::string& path, std::vector<char>& chunk)
{
    if (unzOpenCurrentFile(unz) != UNZ_OK)
        return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    bool ok = file != nullptr;
    int got;
    // The entry is read to its end even when the file could not be opened, because
    // unzCloseCurrentFile checks the CRC only once all data has been read.
    while ((got = unzReadCurrentFile(unz, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0) {
        if (file != nullptr && std::fwrite(chunk.data(), static_cast<std::size_t>(got), 1, file) != 1)
            ok = false;
    }
    if (got < 0)
        ok = false;
    if (file != nullptr)
        std::fclose(file);
    // The close stands before ok so that it runs even after a failure.
    return unzCloseCurrentFile(unz) == UNZ_OK && ok;
}

// 1980-01-01 00:00:00, the earliest MS-DOS date: the library's date for
// memory and for files without a status.
void setEarliestDate(tm_zip* date)
{
    *date = {0, 0, 0, 1, 0, 1980};
}

// The local time of when, clamped to the MS-DOS range as the library
// clamps it.
void setClampedDate(std::time_t when, tm_zip* date)
{
    struct tm local;
    const bool converted = localtime_r(&when, &local) != nullptr;
    // When localtime_r cannot represent the time, its sign picks the side to clamp to: negative
    // times give year 0 and so 1980, others give 9999 and so 2107.
    const long year = converted ? local.tm_year + 1900L : when < 0 ? 0 : 9999;
    if (year < 1980) {
        setEarliestDate(date);
        return;
    }
    if (year > 2107) {
        *date = {58, 59, 23, 31, 11, 2107};  // 2107-12-31 23:59:58
        return;
    }
    // A leap second, 60, becomes 59.
    date->tm_sec = static_cast<uInt>(local.tm_sec > 59 ? 59 : local.tm_sec);
    date->tm_min = static_cast<uInt>(local.tm_min);
    date->tm_hour = static_cast<uInt>(local.tm_hour);
    date->tm_mday = static_cast<uInt>(local.tm_mday);
    date->tm_mon = static_cast<uInt>(local.tm_mon);
    // tm_year counts from 1900 while the date passed to minizip here holds the full year: 124
    // becomes 2024. Months count from 0 in both.
    date->tm_year = static_cast<uInt>(local.tm_year + 1900);
}

}  // namespace

bool floorZip(const std::vector<std::string>& files, const std::string& baseFolder,
              const std::string& archive)
{
    zipFile zip = zipOpen(archive.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr)
        return false;
    std::vector<unsigned char> chunk(32768);
    bool ok = true;
    for (const std::string& path : files) {
        zip_fileinfo info;
        // The zeroed dosDate makes minizip take the date from tmz_date, which keeps its earliest
        // value when stat fails.
        std::memset(&info, 0, sizeof info);
        setEarliestDate(&info.tmz_date);
        struct stat st;
        if (::stat(path.c_str(), &st) == 0)
            setClampedDate(st.st_mtime, &info.tmz_date);
        // With baseFolder /data/, the file /data/a/b.txt is stored as a/b.txt; a path outside
        // baseFolder keeps its full name.
        const std::string name =
            path.compare(0, baseFolder.size(), baseFolder) == 0 ? path.substr(baseFolder.size()) : path;
        // Negative window bits select raw deflate, the form zip entries hold, without a zlib
        // header.
        if (zipOpenNewFileInZip3(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                 Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                 nullptr, 0) != ZIP_OK) {
            ok = false;
            continue;
        }
        // The entry is already open here, so a file that cannot be read leaves an empty entry in
        // the archive and makes the result false.
        if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
            std::size_t got;
            while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
                if (zipWriteInFileInZip(zip, chunk.data(), static_cast<unsigned>(got)) != ZIP_OK) {
                    ok = false;
                    break;
                }
            }
            std::fclose(file);
        } else {
            ok = false;
        }
        if (zipCloseFileInZip(zip) != ZIP_OK)
            ok = false;
    }
    // zipClose writes the central directory, so it must run even when an entry failed; hence its
    // place before ok.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

bool floorZipBuffers(const std::vector<FloorBuffer>& entries, const std::string& archive)
{
    zipFile zip = zipOpen(archive.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr)
        return false;
    bool ok = true;
    for (const FloorBuffer& entry : entries) {
        zip_fileinfo info;
        std::memset(&info, 0, sizeof info);
        setEarliestDate(&info.tmz_date);
        if (zipOpenNewFileInZip3(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                 entry.level, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                 0) != ZIP_OK) {
            // An entry that did not open must not be written or closed, so the loop moves on to
            // the next one.
            ok = false;
            continue;
        }
        if (zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size())) != ZIP_OK)
            ok = false;
        if (zipCloseFileInZip(zip) != ZIP_OK)
            ok = false;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

bool floorUnzip(const std::string& archive, const std::string& destination)
{
    unzFile unz = unzOpen(archive.c_str());
    if (unz == nullptr)
        return false;
    std::vector<char> chunk(8192);
    bool ok = true;
    for (int status = unzGoToFirstFile(unz); status == UNZ_OK; status = unzGoToNextFile(unz)) {
        char name[256];
        unz_file_info info;
        if (unzGetCurrentFileInfo(unz, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK) {
            ok = false;
            break;
        }
        const std::string path = destination + "/" + name;
        makeParents(path);
        // A trailing slash marks a folder entry, which has no data to extract.
        if (path.back() == '/') {
            ::mkdir(path.c_str(), 0777);
            continue;
        }
        // One failed entry does not stop the others; it only turns the result false.
        if (!extractCurrent(unz, path, chunk))
            ok = false;
    }
    unzClose(unz);
    return ok;
}

bool floorExtractOne(const std::string& archive, const std::string& entryName, const std::string& destination)
{
    unzFile unz = unzOpen(archive.c_str());
    if (unz == nullptr)
        return false;
    std::vector<char> chunk(8192);
    // The handle must be positioned on the entry before extractCurrent, which opens whichever
    // entry is current.
    bool ok = unzLocateFile(unz, entryName.c_str(), 1) == UNZ_OK;
    if (ok) {
        const std::string path = destination + "/" + entryName;
        makeParents(path);
        ok = extractCurrent(unz, path, chunk);
    }
    unzClose(unz);
    return ok;
}

bool floorExtractToBuffer(const std::string& archive, const std::string& entryName,
                          std::vector<unsigned char>* buffer)
{
    unzFile unz = unzOpen(archive.c_str());
    if (unz == nullptr)
        return false;
    unz_file_info info;
    // The order matters: the size and the open both refer to the entry just located. Opening comes
    // last, so ok means there is an open entry to close.
    bool ok = unzLocateFile(unz, entryName.c_str(), 1) == UNZ_OK &&
              unzGetCurrentFileInfo(unz, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
              unzOpenCurrentFile(unz) == UNZ_OK;
    if (ok) {
        buffer->resize(info.uncompressed_size);
        // The read must deliver exactly the size the archive states; a short count or a negative
        // error code fails the comparison.
        ok = unzReadCurrentFile(unz, buffer->data(), static_cast<unsigned>(buffer->size())) ==
             static_cast<int>(buffer->size());
        // Closing also reports a CRC mismatch, so its result counts as well.
        ok = unzCloseCurrentFile(unz) == UNZ_OK && ok;
    }
    unzClose(unz);
    return ok;
}

bool floorGunzip(const unsigned char* member, std::size_t length, std::vector<unsigned char>* out)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    // 15 is the largest window, and adding 16 makes zlib accept only a gzip wrapper, so zlib or
    // raw deflate data fails.
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return false;
    stream.next_in = const_cast<Bytef*>(member);
    stream.avail_in = static_cast<uInt>(length);
    stream.next_out = out->data();
    stream.avail_out = static_cast<uInt>(out->size());
    // A single call must finish the stream. If the content is 100 bytes, an out of 99 bytes
    // returns false; one of 120 returns true and keeps its size of 120.
    const int result = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    return result == Z_STREAM_END;
}

std::vector<std::string> listFiles(const std::string& root)
{
    std::vector<std::string> files;
    DIR* folder = ::opendir(root.c_str());
    if (folder == nullptr)
        return files;
    while (const dirent* item = ::readdir(folder)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = root + "/" + name;
        struct stat st;
        // lstat reports links as links, which match neither branch below, so they are left out and
        // a link cycle cannot cause endless recursion.
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const std::vector<std::string> below = listFiles(path);
            files.insert(files.end(), below.begin(), below.end());
        } else if (S_ISREG(st.st_mode)) {
            files.push_back(path);
        }
    }
    ::closedir(folder);
    return files;
}

}  // namespace kestova_bench
