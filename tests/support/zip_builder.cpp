#include "support/zip_builder.h"
#include "support/zlib_control.h"

#include <cstring>
#include <stdexcept>

#include <zlib.h>

namespace kestova_test {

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
    entry.data = rawDeflate(content, 9);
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

namespace {

// The run of fields that the local and the central header share, in the
// same order.
void putSharedHeaderFields(Bytes& out, const BuiltEntry& entry)
{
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
}

}  // namespace

Bytes buildZip(const std::vector<BuiltEntry>& entries)
{
    Bytes out;
    std::vector<std::uint32_t> localOffsets;
    for (const BuiltEntry& entry : entries) {
        localOffsets.push_back(static_cast<std::uint32_t>(out.size()));
        put32(out, 0x04034b50);  // local file header signature
        putSharedHeaderFields(out, entry);
        putText(out, entry.name);                                     // file name
        out.insert(out.end(), entry.data.begin(), entry.data.end());  // file data
    }

    const auto centralOffset = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const BuiltEntry& entry = entries[i];
        put32(out, 0x02014b50);           // central file header signature
        put16(out, entry.versionMadeBy);  // version made by
        putSharedHeaderFields(out, entry);
        put16(out, 0);                         // file comment length
        put16(out, 0);                         // disk number start
        put16(out, 0);                         // internal file attributes
        put32(out, entry.externalAttributes);  // external file attributes
        put32(out, localOffsets[i]);           // relative offset of local header
        putText(out, entry.name);              // file name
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
