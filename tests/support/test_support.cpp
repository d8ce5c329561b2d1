/*
 * Gives tests their folders, file contents, shell commands and an independent reading of ZIP
 * archives. Folder making, clean-up and the program check go through runCommand, with paths quoted
 * by shellQuote. parseZip takes a whole archive in memory, finds the end record, then walks the
 * central directory and follows each header to its local header and data. inflateEntry and crcOf
 * then work on what it collected. File and folder helpers throw on failure, while parseZip reports
 * through ok and error.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <zlib.h>

namespace kestova_test {

// An empty TMPDIR counts as unset, so the folder then goes under /tmp.
TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kestova-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable copy that ends in a null
    // byte.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempDir::~TempDir()
{
    // Make everything writable first, so that permission tests clean up too.
    runCommand("chmod -R u+rwx " + shellQuote(path_) + " 2>/dev/null; rm -rf " + shellQuote(path_));
}

orvel::utils::orvel_ustring U(const std::string& bytes)
{
    return orvel::utils::orvel_ustring(bytes);
}

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void writeFile(const std::string& path, const std::string& text)
{
    writeFile(path, textBytes(text));
}

void makeFolders(const std::string& path)
{
    // With -p, missing parents are created and a folder that is already there is a success.
    if (runCommand("mkdir -p " + shellQuote(path)) != 0)
        throw std::runtime_error("cannot create " + path);
}

bool exists(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a link whose target is missing still exists here.
    return ::lstat(path.c_str(), &st) == 0;
}

Bytes textBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes pseudoRandomBytes(std::size_t count, std::uint32_t seed, unsigned alphabet)
{
    Bytes out(count);
    // The + 1 gives seed 0 the state 1; from state 0 the shifts below would yield zeros for ever.
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The alphabet must not be 0. With 4, the bytes run from 0 to 3.
        byte = static_cast<unsigned char>(state % alphabet);
    }
    return out;
}

int runCommand(const std::string& command, std::string* output)
{
    // The redirection is added to the end of the text, so in a list such as "a; b" it applies to
    // b.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    std::string text;
    char buffer[4096];
    std::size_t got;
    // Reading to the end before pclose keeps a command with much output from blocking on a full
    // pipe.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, got);
    const int status = ::pclose(pipe);
    if (output != nullptr)
        *output = text;
    // An exit status of 3 comes back as 3; a shell ended by a signal gives -1, as a failed popen
    // does.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool haveProgram(const std::string& name)
{
    return runCommand("command -v " + shellQuote(name) + " >/dev/null") == 0;
}

std::string shellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added and a new one opened: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

namespace {

// Little-endian, as ZIP stores numbers: 0x50 0x4b reads as 0x4b50. The caller must have checked
// that both bytes are inside b.
std::uint16_t get16(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t get32(const Bytes& b, std::size_t at)
{
    // Each byte is widened before its shift; as an int, a top byte of 0x80 or more would not fit.
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A fresh record, so entries parsed before the failure are not passed on.
ZipArchiveRecord failure(const std::string& why)
{
    ZipArchiveRecord record;
    record.error = why;
    return record;
}

}  // namespace

ZipArchiveRecord parseZip(const Bytes& archive)
{
    constexpr std::size_t kEndRecordSize = 22;
    if (archive.size() < kEndRecordSize)
        return failure("shorter than an end record");
    std::size_t end = archive.size() - kEndRecordSize;
    // Searches backwards, because an archive comment moves the record forward: with 5 comment
    // bytes it is found at size - 27. The test for 0 comes before the decrement, which would wrap.
    for (;; --end) {
        if (get32(archive, end) == 0x06054b50)
            break;
        if (end == 0)
            return failure("no end record");
    }
    ZipArchiveRecord record;
    const std::uint16_t entryCount = get16(archive, end + 10);
    const std::uint32_t centralSize = get32(archive, end + 12);
    const std::uint32_t centralOffset = get32(archive, end + 16);
    const std::uint16_t commentLength = get16(archive, end + 20);
    if (end + kEndRecordSize + commentLength != archive.size())
        return failure("end record comment length does not reach the end");
    // Added in 64 bits so that the sum cannot wrap. An archive with ZIP64 end records between the
    // directory and this record is refused here.
    if (static_cast<std::uint64_t>(centralOffset) + centralSize != end)
        return failure("central directory does not end at the end record");
    record.comment.assign(archive.begin() + static_cast<long>(end + kEndRecordSize), archive.end());

    std::size_t at = centralOffset;
    for (std::uint16_t i = 0; i < entryCount; ++i) {
        if (at + 46 > end || get32(archive, at) != 0x02014b50)
            return failure("bad central header");
        ZipEntryRecord entry;
        entry.versionMadeBy = get16(archive, at + 4);
        entry.versionNeeded = get16(archive, at + 6);
        entry.flags = get16(archive, at + 8);
        entry.method = get16(archive, at + 10);
        entry.dosTime = get16(archive, at + 12);
        entry.dosDate = get16(archive, at + 14);
        entry.crc = get32(archive, at + 16);
        entry.compressedSize = get32(archive, at + 20);
        entry.uncompressedSize = get32(archive, at + 24);
        const std::uint16_t nameLength = get16(archive, at + 28);
        entry.centralExtraLength = get16(archive, at + 30);
        entry.commentLength = get16(archive, at + 32);
        entry.internalAttributes = get16(archive, at + 36);
        entry.externalAttributes = get32(archive, at + 38);
        entry.localHeaderOffset = get32(archive, at + 42);
        entry.name.assign(archive.begin() + static_cast<long>(at + 46),
                          archive.begin() + static_cast<long>(at + 46 + nameLength));
        // Steps over the 46 fixed bytes and the three variable fields: a 5-byte name alone puts
        // the next header 51 bytes on.
        at += 46 + nameLength + entry.centralExtraLength + entry.commentLength;

        const std::size_t local = entry.localHeaderOffset;
        if (local + 30 > archive.size() || get32(archive, local) != 0x04034b50)
            return failure("bad local header for " + entry.name);
        entry.localVersionNeeded = get16(archive, local + 4);
        entry.localFlags = get16(archive, local + 6);
        entry.localCrc = get32(archive, local + 14);
        entry.localCompressedSize = get32(archive, local + 18);
        entry.localUncompressedSize = get32(archive, local + 22);
        const std::uint16_t localNameLength = get16(archive, local + 26);
        entry.localExtraLength = get16(archive, local + 28);
        // The local name and extra lengths are used because they may differ from the central ones.
        // The size below is the central one, since a local header may leave it 0 when a data
        // descriptor follows.
        const std::size_t dataStart = local + 30 + localNameLength + entry.localExtraLength;
        if (dataStart + entry.compressedSize > archive.size())
            return failure("entry data past the end for " + entry.name);
        entry.data.assign(archive.begin() + static_cast<long>(dataStart),
                          archive.begin() + static_cast<long>(dataStart + entry.compressedSize));
        record.entries.push_back(std::move(entry));
    }
    record.ok = true;
    return record;
}

std::vector<std::string> entryNames(const std::string& archivePath)
{
    const ZipArchiveRecord record = parseZip(readFile(archivePath));
    // A non-fatal check, so the caller goes on with an empty list after a failure.
    EXPECT_TRUE(record.ok) << archivePath << ": " << record.error;
    std::vector<std::string> names;
    for (const auto& entry : record.entries)
        names.push_back(entry.name);
    return names;
}

Bytes inflateEntry(const ZipEntryRecord& entry)
{
    if (entry.method == 0)
        return entry.data;
    // The spare byte gives an empty entry a real output buffer, and lets data one byte longer than
    // recorded show up as a longer result.
    Bytes out(entry.uncompressedSize + 1);
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    // Negative window bits select raw deflate, which is how ZIP stores it, without a zlib header
    // or checksum.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        throw std::runtime_error("inflateInit2 failed");
    stream.next_in = const_cast<Bytes::value_type*>(entry.data.data());
    stream.avail_in = static_cast<uInt>(entry.data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    // Tested after inflateEnd, so that throwing does not leak the stream's state. Truncated data
    // and output too big for the buffer both end here.
    if (result != Z_STREAM_END)
        throw std::runtime_error("entry data does not inflate: " + entry.name);
    return out;
}

std::uint32_t crcOf(const Bytes& data)
{
    return static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

unsigned currentUmask()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    unsigned mask = 0;
    bool found = false;
    char line[256];
    // If the status file did not open, the loop is skipped and the fallback below is used.
    while (status != nullptr && !found && std::fgets(line, sizeof line, status) != nullptr)
        found = std::sscanf(line, "Umask: %o", &mask) == 1;
    if (status != nullptr)
        std::fclose(status);
    if (!found) {
        // umask can be read only by setting it, so the mask is 022 for a moment; a file made by
        // another thread just then would get it.
        mask = ::umask(022);
        ::umask(static_cast<mode_t>(mask));
    }
    return mask;
}

unsigned extractedMode(unsigned stored)
{
    const unsigned bits = stored & 0777;
    const bool link = (stored & 0170000) == 0120000;
    // 0100200 gives 0600, while 0100000 and the link mode 0120777 both give 0644 under umask 022.
    return bits != 0 && !link ? (bits | 0400) : 0666 & ~currentUmask();
}

std::string python()
{
    return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

bool underValgrind()
{
    // Being set is enough: an empty value counts too.
    return std::getenv("KESTOVA_UNDER_VALGRIND") != nullptr;
}

}  // namespace kestova_test
