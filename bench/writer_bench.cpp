// Creating archives: FileorFolder on each corpus against minizip called
// directly with the same settings (the floor), and AddBufferToZip at each
// level. Rows of a pair run one after the other, so that both see the same
// machine load; the counters give MB/s of uncompressed data. Corpus sizes:
// see corpus.h (KESTOVA_BENCH_SIZE=full for the published ones).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <zip/zip.h>

#include "corpus.h"
#include "minizip_floor.h"

namespace {

using kestova_bench::Corpus;
using orvel::utils::orvel_ustring;

void setThroughput(benchmark::State& state, std::uint64_t bytes)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

const kestova_bench::FileCorpus& corpusOf(const benchmark::State& state)
{
    return kestova_bench::fileCorpus(static_cast<Corpus>(state.range(0)));
}

// FileorFolder writes <folder>.zip beside the folder, names relative to its parent.
void BM_FileorFolder(benchmark::State& state)
{
    const kestova_bench::FileCorpus& corpus = corpusOf(state);
    state.SetLabel(corpus.name);
    for (auto _ : state) {
        if (!orvel::zip::Zipper::FileorFolder(orvel_ustring(corpus.root.c_str()),
                                              orvel_ustring(kestova_bench::corpusFolder().c_str()), false,
                                              true))
            state.SkipWithError("archiving failed");
    }
    setThroughput(state, corpus.bytes);
}

void BM_FileorFolder_Floor(benchmark::State& state)
{
    const kestova_bench::FileCorpus& corpus = corpusOf(state);
    state.SetLabel(corpus.name);
    const std::string archive = corpus.root + "-floor.zip";
    for (auto _ : state) {
        if (!kestova_bench::floorZip(corpus.files, kestova_bench::corpusFolder() + "/", archive))
            state.SkipWithError("archiving failed");
    }
    setThroughput(state, corpus.bytes);
}

std::vector<unsigned char> bufferData()
{
    std::vector<unsigned char> data(8 << 20);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>("archive entry deflate stream "[i % 29] ^ ((i >> 12) & 3));
    return data;
}

// range(0): ZipCompression (0 none, 1 fast, 2 best, 3 default).
void BM_AddBufferToZip(benchmark::State& state)
{
    const auto level = static_cast<orvel::zip::Zipper::ZipCompression>(state.range(0));
    const std::vector<unsigned char> data = bufferData();
    const std::string archive = kestova_bench::corpusFolder() + "/bench-buffer.zip";
    for (auto _ : state) {
        orvel::zip::Zipper zipper(orvel_ustring(archive.c_str()), orvel_ustring(), false);
        zipper.AddBufferToZip(orvel_ustring("buffer"), data, level);
    }
    setThroughput(state, data.size());
}

void BM_AddBufferToZip_Floor(benchmark::State& state)
{
    constexpr int kLevels[] = {0, 1, 9, -1};
    const std::vector<kestova_bench::FloorBuffer> entries = {
        {"buffer", bufferData(), kLevels[state.range(0)]}};
    const std::string archive = kestova_bench::corpusFolder() + "/bench-buffer-floor.zip";
    for (auto _ : state)
        kestova_bench::floorZipBuffers(entries, archive);
    setThroughput(state, entries[0].data.size());
}

void corpora(benchmark::internal::Benchmark* b)
{
    b->ArgName("corpus")->Unit(benchmark::kMillisecond)->MinTime(2);
}

}  // namespace

BENCHMARK(BM_FileorFolder)->Apply(corpora)->Arg(0);
BENCHMARK(BM_FileorFolder_Floor)->Apply(corpora)->Arg(0);
BENCHMARK(BM_FileorFolder)->Apply(corpora)->Arg(1);
BENCHMARK(BM_FileorFolder_Floor)->Apply(corpora)->Arg(1);
BENCHMARK(BM_FileorFolder)->Apply(corpora)->Arg(2);
BENCHMARK(BM_FileorFolder_Floor)->Apply(corpora)->Arg(2);
BENCHMARK(BM_AddBufferToZip)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddBufferToZip_Floor)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
