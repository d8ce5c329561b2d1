/*
 * Builds the benchmark inputs from seeded pseudo-random or patterned data and caches them on disk,
 * so a later run finds the same files instead of making them again. Requests pass two caches: a
 * function-local static that serves the rest of the process, then a file or folder under
 * corpusFolder() whose name carries its size or count. On a miss, Generator drives fill(), and the
 * bytes go to plain files, to the library's Zipper or through zlib. Changing a seed, a word or a
 * naming rule does not refresh what is already on disk; the old files have to be deleted first.
 */
#include "corpus.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <zlib.h>

#include <utils/fileutils.h>
#include <zip/zip.h>

namespace kestova_bench {

namespace {

// fill() picks with next() % 16, so the table must keep at least 16 words.
const char* const kWords[] = {"archive", "entry",     "deflate", "folder", "stream", "header",
                              "central", "directory", "record",  "buffer", "the",    "of",
                              "and",     "to",        "a",       "in"};

// A xorshift generator: the same seed gives the same sequence, which keeps the corpora
// reproducible. The seed must not be zero, because shifts and XORs of zero stay zero.
struct Generator {
    std::uint32_t state;
    std::uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// Kind 0: text, 1: structured binary, 2: incompressible.
void fill(std::string& out, std::size_t size, unsigned kind, Generator& random)
{
    // clear() keeps the capacity, so callers that pass the same string for many files rarely
    // allocate again.
    out.clear();
    // The longest append is the 16-byte record of kind 1, so the overshoot past size fits in the
    // extra 16 bytes.
    out.reserve(size + 16);
    while (out.size() < size) {
        switch (kind) {
            case 0:
                out += kWords[random.next() % 16];
                out += (random.next() % 12 == 0) ? '\n' : ' ';
                break;
            case 1: {
                // A value below 1024 and 12 zero bytes make a 16-byte record that is mostly zeros,
                // so it compresses well.
                const std::uint32_t value = random.next() % 1024;
                out.append(reinterpret_cast<const char*>(&value), sizeof value);
                out.append(12, '\0');
                break;
            }
            default: {
                const std::uint32_t value = random.next();
                out.append(reinterpret_cast<const char*>(&value), sizeof value);
            }
        }
    }
    // Cuts the last word or record to the exact size: for 100 bytes of kind 1 the loop stops at 7
    // records, 112 bytes, and 12 are dropped.
    out.resize(size);
}

// A failed open or a short write ends the process, so callers have no result to check.
void writeWhole(const std::string& path, const std::string& data)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data.data(), 1, data.size(), file) != data.size()) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fclose(file);
}

}  // namespace

// Builds the path without creating it; the functions below call MakeDirectory before they write
// there.
std::string corpusFolder()
{
    if (const char* configured = std::getenv("KESTOVA_BENCH_DIR"))
        return configured;
    const char* temp = std::getenv("TMPDIR");
    return std::string(temp != nullptr ? temp : "/tmp") + "/kestova-bench";
}

std::vector<std::string> makeTree(const std::string& root, std::size_t fileCount, std::size_t averageSize)
{
    // Half to one and a half times the average: 26000 gives sizes from 13000 to 39000.
    return makeTreeSized(root, fileCount, averageSize / 2, averageSize / 2 + averageSize);
}

std::vector<std::string> makeTreeSized(const std::string& root, std::size_t fileCount, std::size_t smallest,
                                       std::size_t largest)
{
    // Tested once, before the loop, because the first MakeDirectory below brings root into being;
    // a test inside the loop would skip the files after the first.
    const bool present = orvel::utils::IsDirectory(orvel::utils::orvel_ustring(root));
    Generator random{static_cast<std::uint32_t>(fileCount * 7919 + largest)};
    std::vector<std::string> files;
    std::string data;
    for (std::size_t i = 0; i < fileCount; ++i) {
        // 37 and 5 share no factor, so the files spread over 185 folders. File 42 becomes
        // d5/s2/file42.txt.
        const std::string folder = root + "/d" + std::to_string(i % 37) + "/s" + std::to_string(i % 5);
        const std::string path = folder + "/file" + std::to_string(i) + (i % 3 == 0 ? ".txt" : ".bin");
        files.push_back(path);
        if (present)
            continue;
        orvel::utils::MakeDirectory(orvel::utils::orvel_ustring(folder));
        // The + 1 makes largest reachable: 1024 to 4096 takes the remainder by 3073. smallest must
        // not exceed largest.
        const std::size_t size = smallest + random.next() % (largest - smallest + 1);
        // Multiples of 3 are text, matching the .txt suffix above; other multiples of 7 are
        // incompressible and the rest structured. File 21 is text, 14 incompressible, 10
        // structured.
        fill(data, size, i % 3 == 0 ? 0 : (i % 7 == 0 ? 2 : 1), random);
        writeWhole(path, data);
    }
    return files;
}

void makeLargeFile(const std::string& path, std::uint64_t size)
{
    struct stat st;
    // Only the size is compared, so a file of the right length is kept whatever its content.
    if (::stat(path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) == size)
        return;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    Generator random{12345};
    std::string chunk;
    for (std::uint64_t written = 0; written < size; written += chunk.size()) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(1 << 20, size - written));
        // written >> 20 is the chunk's index, as the chunks before it are 1 MiB each; the three
        // kinds therefore alternate by the MiB.
        fill(chunk, want, (written >> 20) % 3, random);
        std::fwrite(chunk.data(), 1, chunk.size(), file);
    }
    std::fclose(file);
}

std::uint64_t totalSize(const std::vector<std::string>& files)
{
    std::uint64_t total = 0;
    for (const std::string& path : files) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0)
            total += static_cast<std::uint64_t>(st.st_size);
    }
    return total;
}

bool fullSize()
{
    const char* size = std::getenv("KESTOVA_BENCH_SIZE");
    return size != nullptr && std::strcmp(size, "full") == 0;
}

const FileCorpus& fileCorpus(Corpus kind)
{
    // Indexed by the enum's value, so a new Corpus kind needs a larger array. Being static, the
    // entries stay valid for callers that keep the reference.
    static FileCorpus made[3];
    FileCorpus& corpus = made[static_cast<int>(kind)];
    if (!corpus.files.empty())
        return corpus;
    const bool full = fullSize();
    const std::string folder = corpusFolder();
    orvel::utils::MakeDirectory(orvel::utils::orvel_ustring(folder.c_str()));
    switch (kind) {
        case Corpus::Tree: {
            const std::size_t count = full ? 5000 : 500;
            corpus.name = "tree-" + std::to_string(count);
            corpus.root = folder + "/" + corpus.name;
            corpus.files = makeTree(corpus.root, count, 26000);
            break;
        }
        case Corpus::SmallFiles: {
            const std::size_t count = full ? 10000 : 1000;
            corpus.name = "small-" + std::to_string(count);
            corpus.root = folder + "/" + corpus.name;
            corpus.files = makeTreeSized(corpus.root, count, 1024, 4096);
            break;
        }
        case Corpus::LargeFile: {
            const std::uint64_t size = (full ? std::uint64_t{512} : 51) << 20;
            corpus.name = "large-" + std::to_string(size >> 20) + "m";
            corpus.root = folder + "/" + corpus.name;
            // makeLargeFile creates no folder, unlike makeTreeSized, so the root has to exist
            // first.
            orvel::utils::MakeDirectory(orvel::utils::orvel_ustring(corpus.root.c_str()));
            corpus.files.push_back(corpus.root + "/large.bin");
            makeLargeFile(corpus.files.back(), size);
            break;
        }
    }
    // Measured from the files on disk, hence after the switch has made them.
    corpus.bytes = totalSize(corpus.files);
    return corpus;
}

const ManyEntries& manyEntryArchive()
{
    static ManyEntries made;
    if (!made.archive.empty())
        return made;
    constexpr int kEntries = 6000;
    made.archive = corpusFolder() + "/entries-6000.zip";
    // Must follow the naming in the loop below: entry 5999 is entries/d59/file5999.txt. Set before
    // the cache test so that a cached archive comes back with it too.
    made.lastEntry =
        "entries/d" + std::to_string((kEntries - 1) % 60) + "/file" + std::to_string(kEntries - 1) + ".txt";
    struct stat st;
    if (::stat(made.archive.c_str(), &st) == 0)
        return made;
    orvel::utils::MakeDirectory(orvel::utils::orvel_ustring(corpusFolder().c_str()));
    // Written under another name and renamed after closing, so a run interrupted while adding
    // entries leaves nothing that the test above would take for the finished archive.
    const std::string partial = made.archive + ".part";
    orvel::zip::Zipper zipper(orvel::utils::orvel_ustring(partial.c_str()), orvel::utils::orvel_ustring(),
                              false);
    Generator random{6000};
    std::string data;
    for (int i = 0; i < kEntries; ++i) {
        fill(data, 200 + random.next() % 800, 0, random);
        const std::string name = "entries/d" + std::to_string(i % 60) + "/file" + std::to_string(i) + ".txt";
        zipper.AddBufferToZip(orvel::utils::orvel_ustring(name.c_str()),
                              reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                              orvel::zip::Zipper::DefaultCompression);
    }
    zipper.CloseZip();
    std::rename(partial.c_str(), made.archive.c_str());
    return made;
}

std::string emptyEntryArchive(std::size_t count)
{
    const std::string archive = corpusFolder() + "/empty-entries-" + std::to_string(count) + ".zip";
    struct stat st;
    if (::stat(archive.c_str(), &st) == 0)
        return archive;
    orvel::utils::MakeDirectory(orvel::utils::orvel_ustring(corpusFolder().c_str()));
    const std::string partial = archive + ".part";
    orvel::zip::Zipper zipper(orvel::utils::orvel_ustring(partial.c_str()), orvel::utils::orvel_ustring(),
                              false);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name =
            "entries/d" + std::to_string(i % 1000) + "/file" + std::to_string(i) + ".txt";
        zipper.AddBufferToZip(orvel::utils::orvel_ustring(name.c_str()), nullptr, 0,
                              orvel::zip::Zipper::DefaultCompression);
    }
    // The final name, which later runs look for, is given only after a successful close.
    if (zipper.CloseZip())
        std::rename(partial.c_str(), archive.c_str());
    return archive;
}

namespace {

std::vector<unsigned char> gzipOf(const std::string& data)
{
    z_stream stream;
    // Null allocator fields make zlib use its own allocator, and a zero avail_in makes the loop
    // load the first piece.
    std::memset(&stream, 0, sizeof stream);
    // Adding 16 to the window bits asks zlib for a gzip header and trailer instead of its own
    // wrapper.
    deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> out(deflateBound(&stream, data.size()));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.next_out = out.data();
    // In pieces: zlib counts in 32 bits.
    std::size_t offered = 0;
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        // deflate advances next_in itself through the contiguous data, so only the count needs
        // refilling. An input of 2.5 GiB goes in as 1, 1 and 0.5 GiB.
        if (stream.avail_in == 0 && offered < data.size()) {
            const std::size_t piece = std::min<std::size_t>(data.size() - offered, 1u << 30);
            stream.avail_in = static_cast<uInt>(piece);
            offered += piece;
        }
        stream.avail_out =
            static_cast<uInt>(std::min<std::size_t>(out.size() - (stream.next_out - out.data()), 1u << 30));
        // Z_FINISH starts with the last piece. Empty data gets it on the first pass and still
        // yields a complete member.
        result = deflate(&stream, offered == data.size() ? Z_FINISH : Z_NO_FLUSH);
    }
    out.resize(static_cast<std::size_t>(stream.next_out - out.data()));
    deflateEnd(&stream);
    return out;
}

// Reads the cached member, or makes it from the text that make() gives.
void loadGzip(GzipCorpus& corpus, const std::string& name, std::uint64_t size,
              std::string (*make)(std::uint64_t))
{
    orvel::utils::MakeDirectory(orvel::utils::orvel_ustring(corpusFolder().c_str()));
    corpus.path = corpusFolder() + "/" + name + "-" + std::to_string(size >> 20) + "m.gz";
    corpus.decodedSize = size;
    if (std::FILE* file = std::fopen(corpus.path.c_str(), "rb")) {
        std::fseek(file, 0, SEEK_END);
        corpus.member.resize(static_cast<std::size_t>(std::ftell(file)));
        std::fseek(file, 0, SEEK_SET);
        const bool read =
            std::fread(corpus.member.data(), 1, corpus.member.size(), file) == corpus.member.size();
        std::fclose(file);
        // A short read falls through, and the member is made again and the file overwritten.
        if (read)
            return;
    }
    corpus.member = gzipOf(make(size));
    writeWhole(corpus.path, std::string(corpus.member.begin(), corpus.member.end()));
}

std::string textOf(std::uint64_t size)
{
    Generator random{100};
    std::string text;
    fill(text, static_cast<std::size_t>(size), 0, random);
    return text;
}

std::string patternOf(std::uint64_t size)
{
    static const char kPattern[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_";
    std::string text(static_cast<std::size_t>(size), ' ');
    // The pattern has 64 characters, so the remainder never reaches its terminating zero.
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = kPattern[i % 64];
    return text;
}

}  // namespace

const GzipCorpus& gzipText()
{
    static GzipCorpus made;
    // A filled member marks the corpus as loaded, so the disk is read once per process.
    if (made.member.empty())
        loadGzip(made, "text", (fullSize() ? std::uint64_t{100} : 10) << 20, textOf);
    return made;
}

const GzipCorpus& gzipPattern()
{
    static GzipCorpus made;
    if (made.member.empty())
        loadGzip(made, "pattern", (fullSize() ? std::uint64_t{1024} : 100) << 20, patternOf);
    return made;
}

std::size_t crcSize()
{
    // 268,435,456 or 33,554,432 bytes; both fit the int length that the CRC benchmark casts to.
    return (fullSize() ? std::size_t{256} : 32) << 20;
}

}  // namespace kestova_bench
