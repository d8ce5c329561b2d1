// Extracting: UnZip on each corpus, ExtractFile of the last entry of a
// 6,000-entry archive, and ExtractFileToBuffer of one large entry, each
// against minizip called directly (the floor: 8 KiB unzReadCurrentFile
// chunks and fwrite, no modes, no times, no checks of its own). The
// counters give MB/s of uncompressed data; corpus sizes in corpus.h.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include <zip/zip.h>

#include "corpus.h"
#include "minizip_floor.h"

namespace {

using kestova_bench::Corpus;
using orvel::utils::orvel_ustring;

// Call this after the timing loop, when iterations() is the number of passes made; bytes is the
// uncompressed size handled in one pass.
void setThroughput(benchmark::State& state, std::uint64_t bytes)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

// The corpus archived once by the library; both readers extract it.
struct CorpusArchive {
    std::string archive;
    // Uncompressed size of the corpus, not the archive's size, so throughput doesn't depend on the
    // compression ratio.
    std::uint64_t bytes;
    // Serves as the benchmark's label and as the leading folder of the entry names.
    std::string name;
};

// Benchmarks call this before their loop, which keeps generating the corpus and archiving it out
// of the measured time.
const CorpusArchive& archiveOf(const benchmark::State& state)
{
    static CorpusArchive made[3];
    // The benchmark argument is both the slot here and the Corpus value below, so it must be 0, 1
    // or 2.
    CorpusArchive& archive = made[state.range(0)];
    if (!archive.archive.empty())
        return archive;
    const kestova_bench::FileCorpus& corpus = kestova_bench::fileCorpus(static_cast<Corpus>(state.range(0)));
    archive = {kestova_bench::corpusFolder() + "/reader-" + corpus.name + ".zip", corpus.bytes, corpus.name};
    struct stat st;
    // An archive from an earlier run is reused if it exists. The corpus name in its path includes
    // the size or file count, so default and full runs keep separate archives.
    if (::stat(archive.archive.c_str(), &st) != 0) {
        // The base is the corpus folder, not the corpus root, so that entry names keep the corpus
        // name in front, as in large-51m/large.bin. The buffer benchmarks look entries up by that
        // name.
        orvel::zip::Zipper zipper(orvel_ustring(archive.archive.c_str()),
                                  orvel_ustring(kestova_bench::corpusFolder().c_str()), false);
        zipper.AddFileorFolderToZip(orvel_ustring(corpus.root.c_str()), true);
        zipper.CloseZip();
    }
    return archive;
}

void BM_UnZip(benchmark::State& state)
{
    const CorpusArchive& archive = archiveOf(state);
    state.SetLabel(archive.name);
    // Library and floor write to separate folders. Nothing is removed between passes, so after the
    // first one both find the earlier output in place.
    const std::string destination = kestova_bench::corpusFolder() + "/out-kestova";
    for (auto _ : state) {
        // A result of 0 means failure.
        if (orvel::zip::UnZipper::UnZip(orvel_ustring(archive.archive.c_str()),
                                        orvel_ustring(destination.c_str())) == 0)
            state.SkipWithError("extraction failed");
    }
    setThroughput(state, archive.bytes);
}

void BM_UnZip_Floor(benchmark::State& state)
{
    const CorpusArchive& archive = archiveOf(state);
    state.SetLabel(archive.name);
    const std::string destination = kestova_bench::corpusFolder() + "/out-floor";
    for (auto _ : state) {
        if (!kestova_bench::floorUnzip(archive.archive, destination))
            state.SkipWithError("extraction failed");
    }
    setThroughput(state, archive.bytes);
}

// A lookup: the whole cost is finding the last of 6,000 names.
void BM_ExtractFileLast(benchmark::State& state)
{
    // No throughput is set for the lookup pair: the entry is under 1000 bytes, and the time per
    // lookup is the result of interest.
    const kestova_bench::ManyEntries& many = kestova_bench::manyEntryArchive();
    const std::string destination = kestova_bench::corpusFolder() + "/out-lookup";
    for (auto _ : state) {
        // The reader is created inside the loop, so each pass starts from a new reader instead of
        // keeping state from the last lookup. The floor likewise gets just the archive's path each
        // time.
        orvel::zip::UnZipper reader(orvel_ustring(many.archive.c_str()), orvel_ustring(destination.c_str()));
        if (!reader.ExtractFile(orvel_ustring(many.lastEntry.c_str())))
            state.SkipWithError("extraction failed");
    }
}

void BM_ExtractFileLast_Floor(benchmark::State& state)
{
    const kestova_bench::ManyEntries& many = kestova_bench::manyEntryArchive();
    const std::string destination = kestova_bench::corpusFolder() + "/out-lookup-floor";
    for (auto _ : state) {
        if (!kestova_bench::floorExtractOne(many.archive, many.lastEntry, destination))
            state.SkipWithError("extraction failed");
    }
}

// The large corpus's single entry into memory.
void BM_ExtractFileToBuffer(benchmark::State& state)
{
    const CorpusArchive& archive = archiveOf(state);
    // This entry exists only in the large-file corpus, so the benchmark must be registered with
    // argument 2.
    const std::string entry = archive.name + "/large.bin";
    // Declared outside the loop so that its storage can be carried from one pass to the next; the
    // floor version does the same, which keeps the two comparable.
    std::vector<unsigned char> buffer;
    for (auto _ : state) {
        // No destination folder is given, since the entry goes to memory.
        orvel::zip::UnZipper reader(orvel_ustring(archive.archive.c_str()));
        if (!reader.ExtractFileToBuffer(orvel_ustring(entry.c_str()), &buffer))
            state.SkipWithError("extraction failed");
    }
    setThroughput(state, archive.bytes);
}

void BM_ExtractFileToBuffer_Floor(benchmark::State& state)
{
    const CorpusArchive& archive = archiveOf(state);
    const std::string entry = archive.name + "/large.bin";
    std::vector<unsigned char> buffer;
    for (auto _ : state) {
        if (!kestova_bench::floorExtractToBuffer(archive.archive, entry, &buffer))
            state.SkipWithError("extraction failed");
    }
    setThroughput(state, archive.bytes);
}

// Shared settings for the UnZip pair. Each case runs for at least two seconds, so that slow
// extractions get more than a pass or two where time allows.
void corpora(benchmark::internal::Benchmark* b)
{
    b->ArgName("corpus")->Unit(benchmark::kMillisecond)->MinTime(2);
}

}  // namespace

// Each library case is followed by its floor on the same corpus, so the two results print next to
// each other: 0 is the tree, 1 the small files and 2 the large file.
BENCHMARK(BM_UnZip)->Apply(corpora)->Arg(0);
BENCHMARK(BM_UnZip_Floor)->Apply(corpora)->Arg(0);
BENCHMARK(BM_UnZip)->Apply(corpora)->Arg(1);
BENCHMARK(BM_UnZip_Floor)->Apply(corpora)->Arg(1);
BENCHMARK(BM_UnZip)->Apply(corpora)->Arg(2);
BENCHMARK(BM_UnZip_Floor)->Apply(corpora)->Arg(2);
// These take no argument because they use one fixed archive, and they report in microseconds as a
// single small entry is extracted.
BENCHMARK(BM_ExtractFileLast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExtractFileLast_Floor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExtractFileToBuffer)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractFileToBuffer_Floor)->Arg(2)->Unit(benchmark::kMillisecond);
