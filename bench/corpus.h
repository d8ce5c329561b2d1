#pragma once

// Deterministic benchmark corpora, generated on demand (no downloads).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestova_bench {

// Writes a tree of fileCount files under root, about averageSize bytes each:
// a mix of text, binary and incompressible data in nested folders. Returns
// the files' paths. Does nothing but list when the tree is already there.
std::vector<std::string> makeTree(const std::string& root, std::size_t fileCount, std::size_t averageSize);

// Writes one file of size bytes of mixed content.
void makeLargeFile(const std::string& path, std::uint64_t size);

// A folder for the corpora that survives between runs (KESTOVA_BENCH_DIR,
// default $TMPDIR/kestova-bench).
std::string corpusFolder();

std::uint64_t totalSize(const std::vector<std::string>& files);

}  // namespace kestova_bench
