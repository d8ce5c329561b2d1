// ExtractGzippedBuffer against the floor of a plain zlib inflate of the same
// member into a buffer already of the right size, on ordinary text and on a
// long run of one byte (which inflates about a thousand times over); and
// CalculateCrc32 against zlib's crc32. Sizes are decoded bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include <zip/zip.h>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes ordinaryText(std::size_t size)
{
    static const char* const words[] = {"archive", "the",  "entry", "folder", "compressed",
                                        "of",      "data", "and",   "stream", "header",
                                        "a",       "file", "with",  "to",     "checksum"};
    std::string text;
    std::uint32_t state = 12345;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        text += words[(state >> 16) % (sizeof words / sizeof words[0])];
        text += (state >> 8) % 11 == 0 ? ".\n" : " ";
    }
    text.resize(size);
    return Bytes(text.begin(), text.end());
}

Bytes runOfOneByte(std::size_t size)
{
    return Bytes(size, 'x');
}

Bytes gzipMember(const Bytes& data)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&stream, data.size()));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The floor: one inflate call into a buffer that already has the right size.
void plainInflate(const Bytes& member, Bytes& out)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    inflateInit2(&stream, 15 + 16);
    stream.next_in = const_cast<Bytef*>(member.data());
    stream.avail_in = static_cast<uInt>(member.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
}

template <Bytes (*Make)(std::size_t)>
void BM_ZlibInflateFloor(benchmark::State& state)
{
    const Bytes data = Make(static_cast<std::size_t>(state.range(0)));
    const Bytes member = gzipMember(data);
    Bytes out(data.size());
    for (auto _ : state) {
        plainInflate(member, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = static_cast<double>(data.size()) / member.size();
}

template <Bytes (*Make)(std::size_t)>
void BM_ExtractGzippedBuffer(benchmark::State& state)
{
    const Bytes data = Make(static_cast<std::size_t>(state.range(0)));
    const Bytes member = gzipMember(data);
    for (auto _ : state) {
        std::vector<unsigned char> out;  // a fresh output each time, as a caller would have
        orvel::zip::ExtractGzippedBuffer(member.data(), member.size(), &out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

// The same with the caller's array reused from one call to the next, as the
// floor reuses its buffer: no allocation and no fresh pages once the
// capacity is there. The fresh-array benchmark above also pays for the
// pages of a new output, which on some virtual machines cost more than the
// decoding itself.
template <Bytes (*Make)(std::size_t)>
void BM_ExtractGzippedBufferReused(benchmark::State& state)
{
    const Bytes data = Make(static_cast<std::size_t>(state.range(0)));
    const Bytes member = gzipMember(data);
    std::vector<unsigned char> out;
    orvel::zip::ExtractGzippedBuffer(member.data(), member.size(), &out);  // capacity, as the floor has
    for (auto _ : state) {
        orvel::zip::ExtractGzippedBuffer(member.data(), member.size(), &out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_ZlibCrc32(benchmark::State& state)
{
    const Bytes data = ordinaryText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_CalculateCrc32(benchmark::State& state)
{
    const Bytes data = ordinaryText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(orvel::zip::CalculateCrc32(0, data.data(), static_cast<int>(data.size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void textSizes(benchmark::internal::Benchmark* b)
{
    b->RangeMultiplier(16)->Range(4 << 10, 16 << 20);
}

void runSizes(benchmark::internal::Benchmark* b)
{
    b->RangeMultiplier(16)->Range(64 << 10, 64 << 20);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_ZlibInflateFloor, ordinaryText)->Apply(textSizes);
BENCHMARK_TEMPLATE(BM_ExtractGzippedBuffer, ordinaryText)->Apply(textSizes);
BENCHMARK_TEMPLATE(BM_ExtractGzippedBufferReused, ordinaryText)->Apply(textSizes);
BENCHMARK_TEMPLATE(BM_ZlibInflateFloor, runOfOneByte)->Apply(runSizes);
BENCHMARK_TEMPLATE(BM_ExtractGzippedBuffer, runOfOneByte)->Apply(runSizes);
BENCHMARK_TEMPLATE(BM_ExtractGzippedBufferReused, runOfOneByte)->Apply(runSizes);
BENCHMARK(BM_ZlibCrc32)->RangeMultiplier(16)->Range(1 << 10, 16 << 20);
BENCHMARK(BM_CalculateCrc32)->RangeMultiplier(16)->Range(1 << 10, 16 << 20);
