#pragma once

// Deterministic benchmark corpora, generated on demand (no downloads) and
// kept between runs in corpusFolder().
//
// Sizes: KESTOVA_BENCH_SIZE=full gives the published sizes (a tree of 5,000
// files and about 130 MB, 10,000 files of 1-4 KB, one 512 MB file, a
// 6,000-entry archive, 100 MB of text and 1 GB of a repeating pattern for
// gzip, 256 MB for CRC-32); anything else gives a tenth of each (the
// 6,000-entry archive stays whole), so a default run stays short.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestova_bench {

// Writes a tree of fileCount files under root, about averageSize bytes each:
// a mix of text, binary and incompressible data in nested folders. Returns
// the files' paths. Does nothing but list when the tree is already there.
std::vector<std::string> makeTree(const std::string& root, std::size_t fileCount, std::size_t averageSize);

// The same with sizes spread evenly over [smallest, largest].
std::vector<std::string> makeTreeSized(const std::string& root, std::size_t fileCount, std::size_t smallest,
                                       std::size_t largest);

// Writes one file of size bytes of mixed content.
void makeLargeFile(const std::string& path, std::uint64_t size);

// A folder for the corpora that survives between runs (KESTOVA_BENCH_DIR,
// default $TMPDIR/kestova-bench).
std::string corpusFolder();

std::uint64_t totalSize(const std::vector<std::string>& files);

// True when KESTOVA_BENCH_SIZE=full.
bool fullSize();

// A folder of files to archive: root (no trailing "/"), its files, and
// their total size.
struct FileCorpus {
    std::string name;
    std::string root;
    std::vector<std::string> files;
    std::uint64_t bytes = 0;
};

enum class Corpus { Tree = 0, SmallFiles = 1, LargeFile = 2 };

// The corpus of that kind at the selected size, generated if missing.
const FileCorpus& fileCorpus(Corpus kind);

// An archive of 6,000 small entries made by the library; lastEntry names
// the last one in the central directory.
struct ManyEntries {
    std::string archive;
    std::string lastEntry;
};
const ManyEntries& manyEntryArchive();

// An archive of count empty entries made by the library (ZIP64 end records
// from 65,535 on), named entries/d<i mod 1000>/file<i>.txt, for how the
// cost of listing and looking up grows with the number of entries. Made on
// first use and kept.
std::string emptyEntryArchive(std::size_t count);

// Gzip members (level 6) of text and of a repeating 64-byte pattern at the
// selected size; the decoded bytes are kept beside them.
struct GzipCorpus {
    std::string path;                   // the .gz file
    std::vector<unsigned char> member;  // its bytes
    std::uint64_t decodedSize = 0;
};
const GzipCorpus& gzipText();
const GzipCorpus& gzipPattern();

// Size of the CRC-32 input.
std::size_t crcSize();

}  // namespace kestova_bench
