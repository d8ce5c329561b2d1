// ExtractGzippedBuffer against the floor of one zlib inflate of the same
// member into a buffer that already has the right size, on text and on a
// repeating pattern (which inflates about a thousand times over); and
// CalculateCrc32 against zlib's crc32. Sizes are decoded bytes; see
// corpus.h (KESTOVA_BENCH_SIZE=full: 100 MB of text, 1 GB of pattern,
// 256 MB for CRC-32).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

#include <zip/zip.h>

#include "corpus.h"
#include "minizip_floor.h"

namespace {

using Bytes = std::vector<unsigned char>;

const kestova_bench::GzipCorpus& corpusOf(const benchmark::State& state)
{
    return state.range(0) == 0 ? kestova_bench::gzipText() : kestova_bench::gzipPattern();
}

void setThroughput(benchmark::State& state, std::uint64_t bytes)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

// The floor reuses its output, already of the right size.
void BM_ExtractGzippedBuffer_Floor(benchmark::State& state)
{
    const kestova_bench::GzipCorpus& corpus = corpusOf(state);
    Bytes out(corpus.decodedSize);
    for (auto _ : state) {
        kestova_bench::floorGunzip(corpus.member.data(), corpus.member.size(), &out);
        benchmark::DoNotOptimize(out.data());
    }
    setThroughput(state, corpus.decodedSize);
}

// The floor with a new buffer of the right size each time, as a program
// that decodes one member has: it pays for fresh pages too.
void BM_ExtractGzippedBuffer_FloorFresh(benchmark::State& state)
{
    const kestova_bench::GzipCorpus& corpus = corpusOf(state);
    for (auto _ : state) {
        Bytes out(corpus.decodedSize);
        kestova_bench::floorGunzip(corpus.member.data(), corpus.member.size(), &out);
        benchmark::DoNotOptimize(out.data());
    }
    setThroughput(state, corpus.decodedSize);
}

// For reference: libdeflate alone on the same member into the same reused
// buffer, the bound for ExtractGzippedBuffer, which decodes with it first.
void BM_ExtractGzippedBuffer_Libdeflate(benchmark::State& state)
{
    const kestova_bench::GzipCorpus& corpus = corpusOf(state);
    Bytes out(corpus.decodedSize);
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        std::size_t produced = 0;
        libdeflate_gzip_decompress(decompressor, corpus.member.data(), corpus.member.size(), out.data(),
                                   out.size(), &produced);
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(decompressor);
    setThroughput(state, corpus.decodedSize);
}

// A fresh output each time, as most callers have: this pays for new pages too.
void BM_ExtractGzippedBuffer(benchmark::State& state)
{
    const kestova_bench::GzipCorpus& corpus = corpusOf(state);
    for (auto _ : state) {
        Bytes out;
        orvel::zip::ExtractGzippedBuffer(corpus.member.data(), corpus.member.size(), &out);
        benchmark::DoNotOptimize(out.data());
    }
    setThroughput(state, corpus.decodedSize);
}

// The caller's array reused from one call to the next, as the floor reuses its buffer.
void BM_ExtractGzippedBufferReused(benchmark::State& state)
{
    const kestova_bench::GzipCorpus& corpus = corpusOf(state);
    Bytes out;
    orvel::zip::ExtractGzippedBuffer(corpus.member.data(), corpus.member.size(), &out);
    for (auto _ : state) {
        orvel::zip::ExtractGzippedBuffer(corpus.member.data(), corpus.member.size(), &out);
        benchmark::DoNotOptimize(out.data());
    }
    setThroughput(state, corpus.decodedSize);
}

const Bytes& crcInput()
{
    static const Bytes data = [] {
        Bytes made(kestova_bench::crcSize());
        std::uint32_t state = 1;
        for (unsigned char& byte : made) {
            state = state * 1103515245u + 12345u;
            byte = static_cast<unsigned char>(state >> 24);
        }
        return made;
    }();
    return data;
}

void BM_CalculateCrc32_Zlib(benchmark::State& state)
{
    const Bytes& data = crcInput();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
    setThroughput(state, data.size());
}

void BM_CalculateCrc32(benchmark::State& state)
{
    const Bytes& data = crcInput();
    for (auto _ : state)
        benchmark::DoNotOptimize(orvel::zip::CalculateCrc32(0, data.data(), static_cast<int>(data.size())));
    setThroughput(state, data.size());
}

void inputs(benchmark::internal::Benchmark* b)
{
    b->ArgName("pattern")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_ExtractGzippedBuffer_Floor)->Apply(inputs);
BENCHMARK(BM_ExtractGzippedBuffer_Libdeflate)->Apply(inputs);
BENCHMARK(BM_ExtractGzippedBuffer_FloorFresh)->Apply(inputs);
BENCHMARK(BM_ExtractGzippedBuffer)->Apply(inputs);
BENCHMARK(BM_ExtractGzippedBufferReused)->Apply(inputs);
BENCHMARK(BM_CalculateCrc32_Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalculateCrc32)->Unit(benchmark::kMillisecond);
