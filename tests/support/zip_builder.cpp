#include "support/zip_builder.h"
#include "support/zlib_control.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

BuiltEntry zeroEntry(const std::string& name, std::uint64_t size)
{
    BuiltEntry entry = storedEntry(name, Bytes());
    entry.zeroTail = size;
    entry.crc = crcOfZeros(size);
    entry.compressedSize64 = size;
    entry.uncompressedSize64 = size;
    entry.compressedSize = static_cast<std::uint32_t>(size);
    entry.uncompressedSize = static_cast<std::uint32_t>(size);
    if (size >= 0xFFFFFFFFu)
        entry = withZip64(entry, kZip64Sizes, kZip64Sizes);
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

BuiltEntry withZip64(BuiltEntry entry, unsigned central, unsigned local)
{
    entry.centralZip64 = central;
    entry.localZip64 = local;
    entry.versionNeeded = 45;
    return entry;
}

namespace {

constexpr std::uint32_t kAllOnes32 = 0xFFFFFFFFu;
constexpr std::uint16_t kAllOnes16 = 0xFFFF;
// More zero bytes than this in memory is a mistake: writeSparseZip is for that.
constexpr std::uint64_t kLargestZeroTailInMemory = 256u << 20;

void put64(Bytes& out, std::uint64_t value)
{
    put32(out, static_cast<std::uint32_t>(value));
    put32(out, static_cast<std::uint32_t>(value >> 32));
}

// Where an archive goes: memory, or a file in which runs of zeros are holes.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(const Bytes& bytes) = 0;
    virtual void zeros(std::uint64_t count) = 0;
    std::uint64_t position() const { return position_; }

protected:
    std::uint64_t position_ = 0;
};

class MemorySink : public Sink {
public:
    explicit MemorySink(Bytes* out) : out_(out) {}
    void write(const Bytes& bytes) override
    {
        out_->insert(out_->end(), bytes.begin(), bytes.end());
        position_ += bytes.size();
    }
    void zeros(std::uint64_t count) override
    {
        if (count > kLargestZeroTailInMemory)
            throw std::length_error("zero tail too large for memory; use writeSparseZip");
        out_->insert(out_->end(), static_cast<std::size_t>(count), 0);
        position_ += count;
    }

private:
    Bytes* out_;
};

// Small writes are gathered, zeros skipped with lseek, and the file cut to
// its final length at the end so that a trailing hole counts too.
class SparseFileSink : public Sink {
public:
    explicit SparseFileSink(const std::string& path)
        : path_(path), fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644))
    {
        if (fd_ < 0)
            fail("cannot create");
    }
    ~SparseFileSink() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    SparseFileSink(const SparseFileSink&) = delete;
    SparseFileSink& operator=(const SparseFileSink&) = delete;

    void write(const Bytes& bytes) override
    {
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
        position_ += bytes.size();
        if (pending_.size() >= (1u << 20))
            flush();
    }
    void zeros(std::uint64_t count) override
    {
        flush();
        if (::lseek(fd_, static_cast<off_t>(count), SEEK_CUR) < 0)
            fail("cannot seek in");
        position_ += count;
    }
    void finish()
    {
        flush();
        if (::ftruncate(fd_, static_cast<off_t>(position_)) != 0)
            fail("cannot set the length of");
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            fail("cannot close");
    }

private:
    void flush()
    {
        std::size_t done = 0;
        while (done < pending_.size()) {
            const ssize_t wrote = ::write(fd_, pending_.data() + done, pending_.size() - done);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                fail("cannot write");
            done += static_cast<std::size_t>(wrote);
        }
        pending_.clear();
    }
    [[noreturn]] void fail(const char* what)
    {
        throw std::runtime_error(std::string(what) + " " + path_ + ": " + std::strerror(errno));
    }

    std::string path_;
    int fd_;
    Bytes pending_;
};

std::uint64_t compressedValue(const BuiltEntry& entry)
{
    return entry.compressedSize64.value_or(entry.compressedSize);
}

std::uint64_t uncompressedValue(const BuiltEntry& entry)
{
    return entry.uncompressedSize64.value_or(entry.uncompressedSize);
}

// The values of one header, local or central, before they are laid out.
struct HeaderValues {
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    unsigned zip64 = kZip64None;  // fields that read all ones
    std::string name;
    Bytes extra;  // the whole extra field
};

std::uint32_t field32(std::uint64_t value, bool inZip64)
{
    return inZip64 ? kAllOnes32 : static_cast<std::uint32_t>(value);
}

// The run of fields that the local and the central header share, in the
// same order.
void putSharedHeaderFields(Bytes& out, const HeaderValues& header)
{
    put16(out, header.versionNeeded);                                             // version needed to extract
    put16(out, header.flags);                                                     // general purpose bit flag
    put16(out, header.method);                                                    // compression method
    put16(out, header.dosTime);                                                   // last mod file time
    put16(out, header.dosDate);                                                   // last mod file date
    put32(out, header.crc);                                                       // crc-32
    put32(out, field32(header.compressedSize, header.zip64 & kZip64Compressed));  // compressed size
    put32(out, field32(header.uncompressedSize, header.zip64 & kZip64Uncompressed));  // uncompressed size
    put16(out, static_cast<std::uint32_t>(header.name.size()));                       // file name length
    put16(out, static_cast<std::uint32_t>(header.extra.size()));                      // extra field length
}

// The ZIP64 extra for the fields named in zip64, or nothing.
Bytes zip64ExtraFor(unsigned zip64, std::uint64_t uncompressed, std::uint64_t compressed,
                    std::uint64_t offset)
{
    std::vector<std::uint64_t> values;
    if (zip64 & kZip64Uncompressed)
        values.push_back(uncompressed);
    if (zip64 & kZip64Compressed)
        values.push_back(compressed);
    if (zip64 & kZip64Offset)
        values.push_back(offset);
    return values.empty() ? Bytes() : zip64ExtraBlock(values);
}

void writeLocalRecord(Sink& sink, const BuiltEntry& entry)
{
    HeaderValues local;
    local.versionNeeded = entry.versionNeeded;
    local.flags = entry.localFlags.value_or(entry.flags);
    local.method = entry.localMethod.value_or(entry.method);
    local.dosTime = entry.dosTime;
    local.dosDate = entry.dosDate;
    local.crc = entry.localCrc.value_or(entry.crc);
    local.compressedSize = entry.localCompressedSize.value_or(compressedValue(entry));
    local.uncompressedSize = entry.localUncompressedSize.value_or(uncompressedValue(entry));
    local.zip64 = entry.localZip64 & kZip64Sizes;
    local.name = entry.localName.value_or(entry.name);
    local.extra = zip64ExtraFor(local.zip64, local.uncompressedSize, local.compressedSize, 0);
    local.extra.insert(local.extra.end(), entry.localExtra.begin(), entry.localExtra.end());

    Bytes header;
    put32(header, 0x04034b50);  // local file header signature
    putSharedHeaderFields(header, local);
    putText(header, local.name);    // file name
    putBytes(header, local.extra);  // extra field
    sink.write(header);
    sink.write(entry.data);      // file data
    sink.zeros(entry.zeroTail);  // and its zero tail

    if (!entry.dataDescriptor)
        return;
    Bytes descriptor;
    put32(descriptor, 0x08074b50);  // data descriptor signature
    put32(descriptor, entry.crc);   // crc-32
    if (entry.localZip64 != kZip64None) {
        put64(descriptor, compressedValue(entry));    // compressed size
        put64(descriptor, uncompressedValue(entry));  // uncompressed size
    } else {
        put32(descriptor, static_cast<std::uint32_t>(compressedValue(entry)));    // compressed size
        put32(descriptor, static_cast<std::uint32_t>(uncompressedValue(entry)));  // uncompressed size
    }
    sink.write(descriptor);
}

Bytes centralRecord(const BuiltEntry& entry, std::uint64_t localOffset)
{
    HeaderValues central;
    central.versionNeeded = entry.versionNeeded;
    central.flags = entry.flags;
    central.method = entry.method;
    central.dosTime = entry.dosTime;
    central.dosDate = entry.dosDate;
    central.crc = entry.crc;
    central.compressedSize = compressedValue(entry);
    central.uncompressedSize = uncompressedValue(entry);
    central.zip64 = entry.centralZip64;
    central.name = entry.name;
    central.extra =
        zip64ExtraFor(central.zip64, central.uncompressedSize, central.compressedSize, localOffset);
    central.extra.insert(central.extra.end(), entry.centralExtra.begin(), entry.centralExtra.end());

    Bytes out;
    put32(out, 0x02014b50);           // central file header signature
    put16(out, entry.versionMadeBy);  // version made by
    putSharedHeaderFields(out, central);
    put16(out, 0);                                                   // file comment length
    put16(out, 0);                                                   // disk number start
    put16(out, 0);                                                   // internal file attributes
    put32(out, entry.externalAttributes);                            // external file attributes
    put32(out, field32(localOffset, central.zip64 & kZip64Offset));  // relative offset of local header
    putText(out, central.name);                                      // file name
    putBytes(out, central.extra);                                    // extra field
    return out;
}

void writeEnd(Sink& sink, std::uint64_t records, std::uint64_t centralOffset, std::uint64_t centralSize,
              const EndRecordOptions& options)
{
    if (options.zip64) {
        const std::uint64_t zip64EndOffset = sink.position();
        const std::uint64_t count = options.zip64Entries.value_or(records);
        Bytes zip64End;
        put32(zip64End, 0x06064b50);      // zip64 end of central dir signature
        put64(zip64End, 44);              // size of the rest of this record
        put16(zip64End, 0x032D);          // version made by: Unix, 4.5
        put16(zip64End, 45);              // version needed to extract
        put32(zip64End, 0);               // number of this disk
        put32(zip64End, 0);               // disk where the central directory starts
        put64(zip64End, count);           // entries on this disk
        put64(zip64End, count);           // total entries
        put64(zip64End, centralSize);     // size of the central directory
        put64(zip64End, centralOffset);   // offset of the central directory
        put32(zip64End, 0x07064b50);      // zip64 end of central dir locator signature
        put32(zip64End, 0);               // disk with the zip64 end record
        put64(zip64End, zip64EndOffset);  // offset of the zip64 end record
        put32(zip64End, 1);               // total number of disks
        sink.write(zip64End);
    }

    // Without ZIP64 the values are cut to their fields, as a writer that
    // knows no better does; with it, what does not fit reads all ones.
    const bool allOnes = options.zip64 && options.allOnesInEndRecord;
    const auto count16 = [&](std::optional<std::uint16_t> given) -> std::uint16_t {
        if (given)
            return *given;
        if (allOnes || (options.zip64 && records >= kAllOnes16))
            return kAllOnes16;
        return static_cast<std::uint16_t>(records);
    };
    const auto value32 = [&](std::uint64_t value) -> std::uint32_t {
        if (allOnes || (options.zip64 && value >= kAllOnes32))
            return kAllOnes32;
        return static_cast<std::uint32_t>(value);
    };
    Bytes end;
    put32(end, 0x06054b50);                      // end of central dir signature
    put16(end, 0);                               // number of this disk
    put16(end, 0);                               // disk where the central directory starts
    put16(end, count16(options.entriesOnDisk));  // entries on this disk
    put16(end, count16(options.totalEntries));   // total entries
    put32(end, value32(centralSize));            // size of the central directory
    put32(end, value32(centralOffset));          // offset of the central directory
    put16(end, 0);                               // archive comment length
    sink.write(end);
}

void writeArchive(Sink& sink, const std::vector<BuiltEntry>& entries, const EndRecordOptions& options)
{
    std::vector<std::uint64_t> localOffsets(entries.size(), 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const BuiltEntry& entry = entries[i];
        if (!entry.writeLocal || entry.sharesLocalHeaderOf)
            continue;
        localOffsets[i] = sink.position();
        writeLocalRecord(sink, entry);
    }

    const std::uint64_t centralOffset = sink.position();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const BuiltEntry& entry = entries[i];
        std::uint64_t offset = localOffsets[i];
        if (entry.sharesLocalHeaderOf)
            offset = localOffsets.at(*entry.sharesLocalHeaderOf);
        sink.write(centralRecord(entry, entry.localHeaderOffset.value_or(offset)));
    }
    writeEnd(sink, entries.size(), options.centralOffset.value_or(centralOffset),
             options.centralSize.value_or(sink.position() - centralOffset), options);
}

}  // namespace

Bytes zip64ExtraBlock(const std::vector<std::uint64_t>& values)
{
    Bytes body;
    for (const std::uint64_t value : values)
        put64(body, value);
    return extraBlock(0x0001, static_cast<std::uint16_t>(body.size()), body);
}

Bytes extraBlock(std::uint16_t id, std::uint16_t length, const Bytes& body)
{
    Bytes out;
    put16(out, id);      // header id
    put16(out, length);  // data size, as claimed
    putBytes(out, body);
    return out;
}

Bytes localRecord(const BuiltEntry& entry)
{
    Bytes out;
    MemorySink sink(&out);
    writeLocalRecord(sink, entry);
    return out;
}

std::uint32_t crcOfZeros(std::uint64_t count)
{
    // CRCs of 2^k blocks of zeros, chained with crc32_combine: a few dozen
    // calls whatever the count.
    constexpr std::size_t kBlock = 64 * 1024;
    const Bytes block(kBlock, 0);
    uLong result = crc32(0, nullptr, 0);
    uLong power = crc32(0, block.data(), static_cast<uInt>(kBlock));
    std::uint64_t powerLength = kBlock;
    for (std::uint64_t blocks = count / kBlock; blocks != 0; blocks >>= 1) {
        if (blocks & 1)
            result = crc32_combine(result, power, static_cast<z_off_t>(powerLength));
        power = crc32_combine(power, power, static_cast<z_off_t>(powerLength));
        powerLength *= 2;
    }
    result = crc32(result, block.data(), static_cast<uInt>(count % kBlock));
    return static_cast<std::uint32_t>(result);
}

Bytes buildZip(const std::vector<BuiltEntry>& entries)
{
    return buildZip(entries, EndRecordOptions());
}

Bytes buildZip(const std::vector<BuiltEntry>& entries, const EndRecordOptions& end)
{
    Bytes out;
    MemorySink sink(&out);
    writeArchive(sink, entries, end);
    return out;
}

std::uint64_t writeSparseZip(const std::string& path, const std::vector<BuiltEntry>& entries,
                             const EndRecordOptions& end)
{
    SparseFileSink sink(path);
    writeArchive(sink, entries, end);
    sink.finish();
    return sink.position();
}

}  // namespace kestova_test
