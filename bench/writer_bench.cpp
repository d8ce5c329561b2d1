// Creating archives: FileorFolder on each corpus against minizip called
// directly with the same settings (the floor), and AddBufferToZip at each
// level, and a large buffer on one core and on two. Rows of a pair run one after the other, so that both see
// the same machine load; the counters give MB/s of uncompressed data. Corpus sizes: see corpus.h
// (KESTOVA_BENCH_SIZE=full for the published ones).
#include <benchmark/benchmark.h>

#include <sched.h>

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

// The calling thread, and the threads it starts, on the first cores of
// those it may use; the old set is back when the object goes.
class PinnedToCores {
public:
    explicit PinnedToCores(unsigned cores)
    {
        pinned_ = ::sched_getaffinity(0, sizeof old_, &old_) == 0;
        cpu_set_t chosen;
        CPU_ZERO(&chosen);
        unsigned taken = 0;
        for (int cpu = 0; pinned_ && cpu < CPU_SETSIZE && taken < cores; ++cpu) {
            if (CPU_ISSET(cpu, &old_)) {
                CPU_SET(cpu, &chosen);
                ++taken;
            }
        }
        pinned_ = pinned_ && taken == cores && ::sched_setaffinity(0, sizeof chosen, &chosen) == 0;
    }
    ~PinnedToCores()
    {
        if (pinned_)
            ::sched_setaffinity(0, sizeof old_, &old_);
    }
    PinnedToCores(const PinnedToCores&) = delete;
    PinnedToCores& operator=(const PinnedToCores&) = delete;

    bool pinned() const { return pinned_; }

private:
    cpu_set_t old_;
    bool pinned_ = false;
};

// range(0): cores, so workers (none on one core). 64 MiB of text,
// past the whole-entry limit: compressed in slices, by the workers.
void BM_AddLargeBufferToZip(benchmark::State& state)
{
    const PinnedToCores pin(static_cast<unsigned>(state.range(0)));
    if (!pin.pinned()) {
        state.SkipWithError("not that many cores");
        return;
    }
    // Words at random, as in the corpus's text: about three to one at level 6.
    static const char* const kWords[] = {"archive", "entry", "deflate", "folder",  "stream", "header",
                                         "the",     "of",    "record",  "central", "a",      "buffer"};
    std::vector<unsigned char> data;
    data.reserve(std::size_t{64} << 20);
    std::uint32_t random = 12345;
    while (data.size() < (std::size_t{64} << 20)) {
        random = random * 1103515245u + 12345u;
        const char* word = kWords[(random >> 16) % 12];
        data.insert(data.end(), word, word + std::char_traits<char>::length(word));
        data.push_back((random >> 8) % 13 == 0 ? '\n' : ' ');
    }
    data.resize(std::size_t{64} << 20);
    const std::string archive = kestova_bench::corpusFolder() + "/bench-large-buffer.zip";
    for (auto _ : state) {
        orvel::zip::Zipper zipper(orvel_ustring(archive.c_str()), orvel_ustring(), false);
        if (!zipper.AddBufferToZip(orvel_ustring("large"), data, orvel::zip::Zipper::DefaultCompression) ||
            !zipper.CloseZip())
            state.SkipWithError("archiving failed");
    }
    setThroughput(state, data.size());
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
BENCHMARK(BM_AddLargeBufferToZip)
    ->ArgName("cores")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
