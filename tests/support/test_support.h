#pragma once

// Helpers shared by the test programs: temporary folders, whole-file I/O,
// running outside tools, and a byte-level ZIP parser that checks what the
// writer produced without going through minizip.

#include <cstdint>
#include <string>
#include <vector>

#include <utils/ustring.h>

namespace kestova_test {

using Bytes = std::vector<unsigned char>;

// A fresh folder under the system's temporary folder, removed with all its
// contents when the object goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path()/relative
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

orvel::utils::orvel_ustring U(const std::string& bytes);

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& data);
void writeFile(const std::string& path, const std::string& text);
void makeFolders(const std::string& path);
bool exists(const std::string& path);
Bytes textBytes(const std::string& text);
// Deterministic bytes that deflate poorly (or well, with a small alphabet).
Bytes pseudoRandomBytes(std::size_t count, std::uint32_t seed, unsigned alphabet = 256);

// The process's umask, left as it is.
unsigned currentUmask();

// What a stored Unix mode becomes on disk when extracted: its permission
// bits, readable by the owner; 0666 less the umask when it has none or is
// a link's.
unsigned extractedMode(unsigned stored);

// The system's Python when there is one: version-manager shims on PATH can
// cost most of a second per start.
std::string python();

// True under scripts/valgrind.sh, where tests of tens of thousands of
// entries take many minutes; the sanitizer build runs them instead.
bool underValgrind();

// Runs a shell command; returns its exit status, with its output in *output.
int runCommand(const std::string& command, std::string* output = nullptr);
// True when the program is on PATH.
bool haveProgram(const std::string& name);
std::string shellQuote(const std::string& text);

// One entry of an archive, as its central and local headers record it.
struct ZipEntryRecord {
    std::string name;
    std::uint16_t versionMadeBy = 0;
    std::uint16_t versionNeeded = 0;
    std::uint16_t localVersionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t localFlags = 0;
    std::uint16_t method = 0;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint32_t localCrc = 0;
    std::uint32_t localCompressedSize = 0;
    std::uint32_t localUncompressedSize = 0;
    std::uint16_t centralExtraLength = 0;
    std::uint16_t localExtraLength = 0;
    std::uint16_t commentLength = 0;
    std::uint16_t internalAttributes = 0;
    std::uint32_t externalAttributes = 0;
    std::uint32_t localHeaderOffset = 0;
    Bytes data;  // the compressed bytes, as stored
};

struct ZipArchiveRecord {
    std::vector<ZipEntryRecord> entries;
    std::string comment;
    bool ok = false;
    std::string error;
};

// Parses an archive from its end record; ok is false (with error) for
// anything this parser does not accept.
ZipArchiveRecord parseZip(const Bytes& archive);

// The entry names of the archive at archivePath, in stored order; a
// parsing failure fails the calling test.
std::vector<std::string> entryNames(const std::string& archivePath);

// Raw inflate of an entry's stored bytes (method 8), or a copy for method 0.
Bytes inflateEntry(const ZipEntryRecord& entry);

// crc32 from zlib, for expected values.
std::uint32_t crcOf(const Bytes& data);

}  // namespace kestova_test
