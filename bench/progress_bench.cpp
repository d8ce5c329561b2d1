// The cost of progress reports: FileorFolder and UnZip with a callback
// that does nothing against the same call with none, for many small files
// and for one large file. The two rows of a pair differ in the callback
// alone; run with --benchmark_repetitions and
// --benchmark_enable_random_interleaving so that they alternate.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <zip/zip.h>

#include "corpus.h"

namespace {

using orvel::utils::orvel_ustring;
using orvel::zip::Progress;
using orvel::zip::ProgressCallback;
using orvel::zip::UnZipper;
using orvel::zip::Zipper;

// The row's callback: one that does nothing (range(1) 1) or none; the
// label says which.
ProgressCallback callbackFor(benchmark::State& state, const kestova_bench::FileCorpus& corpus)
{
    const bool withCallback = state.range(1) != 0;
    state.SetLabel(corpus.name + (withCallback ? ", no-op callback" : ", no callback"));
    return withCallback ? ProgressCallback([](const Progress&) { return true; }) : ProgressCallback();
}

// range(0): the corpus (1 small files, 2 one large file); range(1): 1 with
// a callback that does nothing.
void BM_FileorFolderProgress(benchmark::State& state)
{
    const kestova_bench::FileCorpus& corpus =
        kestova_bench::fileCorpus(static_cast<kestova_bench::Corpus>(state.range(0)));
    const ProgressCallback callback = callbackFor(state, corpus);
    for (auto _ : state) {
        orvel::zip::Error error;
        if (!Zipper::FileorFolder(orvel_ustring(corpus.root.c_str()),
                                  orvel_ustring(kestova_bench::corpusFolder().c_str()), false, true, callback,
                                  &error))
            state.SkipWithError(error.message().c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(corpus.bytes * state.iterations()));
}

// The corpus archived once, for the extraction rows.
std::string archiveOf(const kestova_bench::FileCorpus& corpus)
{
    const std::string archive = corpus.root + "-progress.zip";
    struct stat status;
    if (::stat(archive.c_str(), &status) != 0)
        Zipper::FileorFolder(orvel_ustring(corpus.root.c_str()),
                             orvel_ustring(kestova_bench::corpusFolder().c_str()), false, true);
    std::rename((corpus.root + ".zip").c_str(), archive.c_str());
    return archive;
}

// As above for UnZip into a fresh folder each time.
void BM_UnZipProgress(benchmark::State& state)
{
    const kestova_bench::FileCorpus& corpus =
        kestova_bench::fileCorpus(static_cast<kestova_bench::Corpus>(state.range(0)));
    const ProgressCallback callback = callbackFor(state, corpus);
    const std::string archive = archiveOf(corpus);
    const std::string destination = kestova_bench::corpusFolder() + "/progress-out";
    for (auto _ : state) {
        state.PauseTiming();
        std::system(("rm -rf '" + destination + "'").c_str());
        state.ResumeTiming();
        orvel::zip::Error error;
        if (UnZipper::UnZip(orvel_ustring(archive.c_str()), orvel_ustring(destination.c_str()), callback,
                            &error) == 0)
            state.SkipWithError(error.message().c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(corpus.bytes * state.iterations()));
}

// Both corpora, each with and without a callback, the pair side by side.
void pairedRows(benchmark::internal::Benchmark* rows)
{
    rows->ArgNames({"corpus", "callback"})
        ->Args({1, 0})
        ->Args({1, 1})
        ->Args({2, 0})
        ->Args({2, 1})
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1);
}

}  // namespace

BENCHMARK(BM_UnZipProgress)->Apply(pairedRows);
BENCHMARK(BM_FileorFolderProgress)->Apply(pairedRows);
