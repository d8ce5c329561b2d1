/*
 * Reads archives through minizip's unzip calls, either the first entry in fixed pieces with the
 * outcome recorded, or names and entries through an open handle. The first kind keeps the read
 * result apart from the closing result, so a test can compare both. The handle-based functions
 * change the handle's current entry, and readEntry reports its problems as test failures.
 */
#include "support/minizip_control.h"

#include <gtest/gtest.h>

namespace kestova_test {

namespace {

// The pieces in which the reader hands entry data on.
constexpr unsigned kPiece = 8192;

}  // namespace

// unzOpen already stands on the first entry, so none is selected here. Bytes delivered before an
// error are kept.
MinizipReading readFirstEntryInPieces(const std::string& archive)
{
    MinizipReading reading;
    unzFile unz = unzOpen(archive.c_str());
    EXPECT_NE(unz, nullptr);
    unz_file_info info;
    EXPECT_EQ(unzGetCurrentFileInfo(unz, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
    EXPECT_EQ(unzOpenCurrentFile(unz), UNZ_OK);
    reading.storedSize = info.uncompressed_size;
    Bytes piece(kPiece);
    int got;
    while ((got = unzReadCurrentFile(unz, piece.data(), kPiece)) > 0)
        reading.bytes.insert(reading.bytes.end(), piece.begin(), piece.begin() + got);
    if (got < 0) {
        reading.result = got;
    } else {
        // Reaching the end is not enough: the data must also match the CRC and size that the
        // archive's directory gives.
        const bool matches =
            crcOf(reading.bytes) == info.crc && reading.bytes.size() == info.uncompressed_size;
        reading.result = matches ? UNZ_OK : UNZ_CRCERROR;
    }
    const int closed = unzCloseCurrentFile(unz);
    // A wrong CRC in a fully read entry shows up here as well, as "error -105 with zipfile in
    // unzCloseCurrentFile".
    if (closed != UNZ_OK)
        reading.printed = "error " + std::to_string(closed) + " with zipfile in unzCloseCurrentFile\n";
    unzClose(unz);
    return reading;
}

std::vector<std::string> entryNames(unzFile handle)
{
    std::vector<std::string> names;
    for (int result = unzGoToFirstFile(handle); result == UNZ_OK; result = unzGoToNextFile(handle)) {
        char name[256];
        unz_file_info info;
        // An entry whose details cannot be read ends the list, and the names before it are still
        // returned.
        if (unzGetCurrentFileInfo(handle, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        names.emplace_back(name);
    }
    return names;
}

Bytes readEntry(unzFile handle, const std::string& name)
{
    Bytes data;
    if (unzLocateFile(handle, name.c_str(), 1) != UNZ_OK) {
        ADD_FAILURE() << "no entry " << name;
        return data;
    }
    if (unzOpenCurrentFile(handle) != UNZ_OK) {
        ADD_FAILURE() << "cannot open " << name;
        return data;
    }
    unsigned char chunk[4096];
    int got;
    while ((got = unzReadCurrentFile(handle, chunk, sizeof chunk)) > 0)
        data.insert(data.end(), chunk, chunk + got);
    // The loop also stops on a negative error code, so this tells a damaged entry from a finished
    // one.
    EXPECT_EQ(got, 0) << "read error in " << name;
    EXPECT_EQ(unzCloseCurrentFile(handle), UNZ_OK) << "CRC of " << name;
    return data;
}

}  // namespace kestova_test
