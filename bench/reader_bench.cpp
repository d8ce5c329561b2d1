// Extracting a tree: the library against minizip called directly (the
// floor: 8 KiB unzReadCurrentFile chunks and fwrite, no modes, no times, no
// checks of its own). Compare the rows of each pair; the counters give MB/s
// of uncompressed data. The pairs run twice, one after the other, so that
// both see the same machine load.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <zip/zip.h>

#include "corpus.h"
#include "floor.h"

namespace {

using orvel::utils::orvel_ustring;

struct TreeArchive {
    std::string archive;
    std::uint64_t bytes;
};

// A tree of fileCount files of about averageSize bytes, archived once by the
// library; both readers extract the same archive.
const TreeArchive& treeArchive(std::size_t fileCount, std::size_t averageSize)
{
    static std::vector<std::pair<std::pair<std::size_t, std::size_t>, TreeArchive>> made;
    for (const auto& entry : made) {
        if (entry.first == std::make_pair(fileCount, averageSize))
            return entry.second;
    }
    const std::string name = "tree-" + std::to_string(fileCount) + "-" + std::to_string(averageSize);
    const std::string root = kestova_bench::corpusFolder() + "/" + name;
    const std::vector<std::string> files = kestova_bench::makeTree(root, fileCount, averageSize);
    TreeArchive tree{kestova_bench::corpusFolder() + "/reader-" + name + ".zip",
                     kestova_bench::totalSize(files)};
    orvel::zip::Zipper zipper(orvel_ustring(tree.archive.c_str()), orvel_ustring(root.c_str()), false);
    zipper.AddFileorFolderToZip(orvel_ustring(root.c_str()), true);
    zipper.CloseZip();
    made.push_back({{fileCount, averageSize}, tree});
    return made.back().second;
}

void setThroughput(benchmark::State& state, std::uint64_t bytes)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

void BM_UnZipTree_Kestova(benchmark::State& state)
{
    const TreeArchive& tree =
        treeArchive(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    const std::string destination = kestova_bench::corpusFolder() + "/out-kestova";
    for (auto _ : state) {
        if (orvel::zip::UnZipper::UnZip(orvel_ustring(tree.archive.c_str()),
                                        orvel_ustring(destination.c_str())) == 0)
            state.SkipWithError("extraction failed");
    }
    setThroughput(state, tree.bytes);
}

void BM_UnZipTree_Floor(benchmark::State& state)
{
    const TreeArchive& tree =
        treeArchive(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    const std::string destination = kestova_bench::corpusFolder() + "/out-floor";
    for (auto _ : state) {
        if (!kestova_bench::floorUnzip(tree.archive, destination))
            state.SkipWithError("extraction failed");
    }
    setThroughput(state, tree.bytes);
}

// One large entry into a buffer and to a file: the cost of the CRC-32 check
// on bulk data, where per-file costs do not hide it.
void BM_ExtractLargeEntry(benchmark::State& state)
{
    const std::string path = kestova_bench::corpusFolder() + "/large-64m.bin";
    const std::string archive = kestova_bench::corpusFolder() + "/reader-large.zip";
    static bool made = false;
    if (!made) {
        kestova_bench::makeLargeFile(path, 64 << 20);
        orvel::zip::Zipper zipper(orvel_ustring(archive.c_str()),
                                  orvel_ustring(kestova_bench::corpusFolder().c_str()), false);
        zipper.AddFileToZip(orvel_ustring(path.c_str()), false);
        zipper.CloseZip();
        made = true;
    }
    const bool toBuffer = state.range(0) == 1;
    const std::string destination = kestova_bench::corpusFolder() + "/out-large";
    std::vector<unsigned char> buffer;
    for (auto _ : state) {
        orvel::zip::UnZipper reader(orvel_ustring(archive.c_str()), orvel_ustring(destination.c_str()));
        const bool ok = toBuffer ? reader.ExtractFileToBuffer(orvel_ustring("large-64m.bin"), &buffer)
                                 : reader.ExtractFile(orvel_ustring("large-64m.bin"));
        if (!ok)
            state.SkipWithError("extraction failed");
    }
    setThroughput(state, std::uint64_t{64} << 20);
}

BENCHMARK(BM_UnZipTree_Kestova)->Args({3000, 16384})->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_UnZipTree_Floor)->Args({3000, 16384})->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_UnZipTree_Kestova)->Args({3000, 16384})->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_UnZipTree_Floor)->Args({3000, 16384})->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_UnZipTree_Kestova)->Args({3000, 1024})->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_UnZipTree_Floor)->Args({3000, 1024})->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_ExtractLargeEntry)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
