#include "support/zip_builder.h"

#include <cstring>
#include <stdexcept>

#include <zlib.h>

namespace kestova_test {

namespace {

void put16(Bytes& out, std::uint32_t value)
{
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

void put32(Bytes& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void putBytes(Bytes& out, const std::string& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

BuiltEntry storedEntry(const std::string& name, const Bytes& content)
{
    BuiltEntry entry;
    entry.name = name;
    entry.data = content;
    entry.crc = crcOf(content);
    entry.compressedSize = static_cast<std::uint32_t>(content.size());
    entry.uncompressedSize = static_cast<std::uint32_t>(content.size());
    return entry;
}

BuiltEntry deflatedEntry(const std::string& name, const Bytes& content)
{
    BuiltEntry entry = storedEntry(name, content);
    entry.method = 8;
    entry.data = rawDeflate(content);
    entry.compressedSize = static_cast<std::uint32_t>(entry.data.size());
    return entry;
}

BuiltEntry folderEntry(const std::string& name)
{
    BuiltEntry entry = storedEntry(name, Bytes());
    entry.versionNeeded = 10;
    return entry;
}

BuiltEntry withMode(BuiltEntry entry, std::uint32_t mode)
{
    entry.externalAttributes = (mode & 0xFFFF) << 16;
    return entry;
}

BuiltEntry withDate(BuiltEntry entry, int year, int month, int day, int hour, int minute, int second)
{
    entry.dosDate = static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
    entry.dosTime = static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
    return entry;
}

Bytes rawDeflate(const Bytes& content, int level)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    Bytes out(deflateBound(&stream, static_cast<uLong>(content.size())));
    stream.next_in = const_cast<unsigned char*>(content.data());
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate did not finish");
    return out;
}

Bytes buildZip(const std::vector<BuiltEntry>& entries)
{
    Bytes out;
    std::vector<std::uint32_t> localOffsets;
    for (const BuiltEntry& entry : entries) {
        localOffsets.push_back(static_cast<std::uint32_t>(out.size()));
        put32(out, 0x04034b50);                                       // local file header signature
        put16(out, entry.versionNeeded);                              // version needed to extract
        put16(out, entry.flags);                                      // general purpose bit flag
        put16(out, entry.method);                                     // compression method
        put16(out, entry.dosTime);                                    // last mod file time
        put16(out, entry.dosDate);                                    // last mod file date
        put32(out, entry.crc);                                        // crc-32
        put32(out, entry.compressedSize);                             // compressed size
        put32(out, entry.uncompressedSize);                           // uncompressed size
        put16(out, static_cast<std::uint32_t>(entry.name.size()));    // file name length
        put16(out, 0);                                                // extra field length
        putBytes(out, entry.name);                                    // file name
        out.insert(out.end(), entry.data.begin(), entry.data.end());  // file data
    }

    const auto centralOffset = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const BuiltEntry& entry = entries[i];
        put32(out, 0x02014b50);                                     // central file header signature
        put16(out, entry.versionMadeBy);                            // version made by
        put16(out, entry.versionNeeded);                            // version needed to extract
        put16(out, entry.flags);                                    // general purpose bit flag
        put16(out, entry.method);                                   // compression method
        put16(out, entry.dosTime);                                  // last mod file time
        put16(out, entry.dosDate);                                  // last mod file date
        put32(out, entry.crc);                                      // crc-32
        put32(out, entry.compressedSize);                           // compressed size
        put32(out, entry.uncompressedSize);                         // uncompressed size
        put16(out, static_cast<std::uint32_t>(entry.name.size()));  // file name length
        put16(out, 0);                                              // extra field length
        put16(out, 0);                                              // file comment length
        put16(out, 0);                                              // disk number start
        put16(out, 0);                                              // internal file attributes
        put32(out, entry.externalAttributes);                       // external file attributes
        put32(out, localOffsets[i]);                                // relative offset of local header
        putBytes(out, entry.name);                                  // file name
    }
    const auto centralSize = static_cast<std::uint32_t>(out.size()) - centralOffset;

    put32(out, 0x06054b50);                                  // end of central dir signature
    put16(out, 0);                                           // number of this disk
    put16(out, 0);                                           // disk where the central directory starts
    put16(out, static_cast<std::uint32_t>(entries.size()));  // entries on this disk
    put16(out, static_cast<std::uint32_t>(entries.size()));  // total entries
    put32(out, centralSize);                                 // size of the central directory
    put32(out, centralOffset);                               // offset of the central directory
    put16(out, 0);                                           // archive comment length
    return out;
}

}  // namespace kestova_test
