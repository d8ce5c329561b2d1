// Archiving a tree: the library against minizip called directly with the
// same settings (the floor). Compare the two rows of each pair; the
// counters give MB/s of uncompressed data.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include <zip/zip.h>

#include "corpus.h"
#include "floor.h"

namespace {

using orvel::utils::orvel_ustring;

struct Tree {
    std::string root;
    std::vector<std::string> files;
    std::uint64_t bytes;
};

const Tree& tree(std::size_t fileCount, std::size_t averageSize)
{
    static std::vector<std::pair<std::pair<std::size_t, std::size_t>, Tree>> trees;
    for (auto& entry : trees) {
        if (entry.first == std::make_pair(fileCount, averageSize))
            return entry.second;
    }
    Tree made;
    made.root = kestova_bench::corpusFolder() + "/tree-" + std::to_string(fileCount) + "-" +
                std::to_string(averageSize);
    made.files = kestova_bench::makeTree(made.root, fileCount, averageSize);
    made.bytes = kestova_bench::totalSize(made.files);
    trees.push_back({{fileCount, averageSize}, made});
    return trees.back().second;
}

std::string archivePath(const char* name)
{
    return kestova_bench::corpusFolder() + "/" + name;
}

void setThroughput(benchmark::State& state, std::uint64_t bytes)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

void BM_ZipTree_Kestova(benchmark::State& state)
{
    const Tree& t = tree(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    const std::string archive = archivePath("bench-kestova.zip");
    for (auto _ : state) {
        orvel::zip::Zipper zipper(orvel_ustring(archive.c_str()), orvel_ustring(t.root.c_str()), false);
        if (!zipper.AddFileorFolderToZip(orvel_ustring(t.root.c_str()), true) || !zipper.CloseZip())
            state.SkipWithError("archiving failed");
    }
    setThroughput(state, t.bytes);
}

void BM_ZipTree_Floor(benchmark::State& state)
{
    const Tree& t = tree(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    const std::string archive = archivePath("bench-floor.zip");
    for (auto _ : state) {
        if (!kestova_bench::floorZip(t.files, t.root + "/", archive))
            state.SkipWithError("archiving failed");
    }
    setThroughput(state, t.bytes);
}

void BM_AddBuffer(benchmark::State& state)
{
    const auto level = static_cast<orvel::zip::Zipper::ZipCompression>(state.range(0));
    std::vector<unsigned char> data(8 << 20);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>("archive entry deflate stream "[i % 29] ^ ((i >> 12) & 3));
    const std::string archive = archivePath("bench-buffer.zip");
    for (auto _ : state) {
        orvel::zip::Zipper zipper(orvel_ustring(archive.c_str()), orvel_ustring(), false);
        zipper.AddBufferToZip(orvel_ustring("buffer"), data, level);
    }
    setThroughput(state, data.size());
}

// Pairs run one after the other, so they see the same machine load.
BENCHMARK(BM_ZipTree_Kestova)->Args({3000, 16384})->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_ZipTree_Floor)->Args({3000, 16384})->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_ZipTree_Kestova)->Args({3000, 16384})->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_ZipTree_Floor)->Args({3000, 16384})->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_AddBuffer)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
