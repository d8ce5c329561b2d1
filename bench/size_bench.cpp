// How much larger the writer's deflated entries are than zlib's one stream
// at the same level and settings (raw deflate, window 15, memory level 8),
// on repetitive data (logs, zeros) and on mixed data, for entries deflated
// whole (up to 8 MiB) and in slices (past it). Prints a Markdown table.
//
//   kestova_size_bench [MiB ...]   logs, zeros and mixed data; entries of
//                                  these sizes, default 8 and 64 MiB
//   kestova_size_bench scan        the worst over repeated lines of 1 to
//                                  300 bytes, in whole and sliced entries
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include <zip/zip.h>

#include "corpus.h"

namespace {

using Bytes = std::vector<unsigned char>;
using orvel::utils::orvel_ustring;
using orvel::zip::UnZipper;
using orvel::zip::Zipper;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// A fixed sequence of pseudo-random numbers, the same on every run.
struct Sequence {
    std::uint32_t state;
    std::uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

Bytes repeatedLine(std::size_t size)
{
    const std::string line =
        "2027-01-05 02:03:04.517 INFO  [worker-3] request GET /api/v1/items handled in 12 ms\n";
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<unsigned char>(line[i % line.size()]);
    return data;
}

// Log lines whose times, threads, paths and durations vary.
Bytes variedLog(std::size_t size)
{
    static const char* const kLevels[] = {"INFO ", "INFO ", "INFO ", "DEBUG", "WARN "};
    static const char* const kPaths[] = {"/api/v1/items", "/api/v1/users", "/static/app.js", "/health",
                                         "/api/v1/orders"};
    Sequence random{7};
    std::string text;
    text.reserve(size + 200);
    unsigned seconds = 0;
    while (text.size() < size) {
        seconds += random.next() % 3;
        char line[200];
        std::snprintf(line, sizeof line,
                      "2027-01-05 %02u:%02u:%02u.%03u %s [worker-%u] request GET %s handled in %u ms\n",
                      seconds / 3600 % 24, seconds / 60 % 60, seconds % 60, random.next() % 1000,
                      kLevels[random.next() % 5], random.next() % 8, kPaths[random.next() % 5],
                      random.next() % 400);
        text += line;
    }
    return Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
}

// One line of length bytes repeated: fill's bytes in turn, or printable
// pseudo-random ones for an empty fill, then a newline.
Bytes lineOf(std::size_t length, const std::string& fill, std::size_t size)
{
    Sequence random{static_cast<std::uint32_t>(length)};
    std::string line;
    for (std::size_t i = 0; i + 1 < length; ++i)
        line += fill.empty() ? static_cast<char>(' ' + random.next() % 95) : fill[i % fill.size()];
    line += '\n';
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<unsigned char>(line[i % line.size()]);
    return data;
}

Bytes zeros(std::size_t size)
{
    return Bytes(size, 0);
}

// The benchmarks' large file: text, binary and incompressible data mixed.
Bytes mixed(std::size_t size)
{
    const std::string path = kestova_bench::corpusFolder() + "/size-bench-mixed-" + std::to_string(size);
    kestova_bench::makeLargeFile(path, size);
    Bytes data(size);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    const std::size_t got = file != nullptr ? std::fread(data.data(), 1, size, file) : 0;
    if (file != nullptr)
        std::fclose(file);
    data.resize(got);
    return data;
}

std::size_t oneZlibStream(const Bytes& data, int level)
{
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return 0;
    Bytes out(deflateBound(&stream, data.size()));
    stream.next_in = const_cast<unsigned char*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const std::size_t size = result == Z_STREAM_END ? stream.total_out : 0;
    deflateEnd(&stream);
    return size;
}

// The deflated size of the one entry the writer makes of data.
std::size_t ourEntry(const Bytes& data, Zipper::ZipCompression compression, const std::string& archive)
{
    {
        Zipper zipper(orvel_ustring(archive.c_str()), orvel_ustring(""), false);
        if (!zipper.AddBufferToZip(orvel_ustring("data"), data, compression) || !zipper.CloseZip())
            return 0;
    }
    const UnZipper reader{orvel_ustring(archive.c_str())};
    const std::vector<orvel::zip::EntryInfo> entries = reader.Entries();
    ::unlink(archive.c_str());
    return entries.size() == 1 ? static_cast<std::size_t>(entries[0].compressedSize) : 0;
}

struct Kind {
    const char* name;
    std::function<Bytes(std::size_t)> make;
};

struct Level {
    const char* name;
    Zipper::ZipCompression compression;
    int zlib;
};

const Level kLevels[] = {{"Fast", Zipper::FastCompression, 1},
                         {"Default", Zipper::DefaultCompression, 6},
                         {"Best", Zipper::BestCompression, 9}};

// The largest excess over zlib's one stream, per MiB of data and as a
// ratio, over repeated lines of many lengths and fills, for each way and
// level.
int scan(const std::string& archive)
{
    struct Worst {
        double perMiB = -1e9;
        double ratio = 0;
        std::string perMiBShape;
        std::string ratioShape;
    };
    std::printf(
        "| way | level | most bytes more per MiB (line) | largest ours / zlib (line) |\n"
        "|---|---|---|---|\n");
    for (const std::size_t size : {8 * kMiB, 16 * kMiB}) {
        Worst worst[3];
        for (std::size_t length = 1; length <= 300; length += 7) {
            for (const std::string& fill : {std::string("x"), std::string("ab"), std::string()}) {
                const Bytes data = lineOf(length, fill, size);
                const std::string shape =
                    std::to_string(length) + " bytes of " + (fill.empty() ? std::string("random") : fill);
                for (int i = 0; i < 3; ++i) {
                    const double zlib = static_cast<double>(oneZlibStream(data, kLevels[i].zlib));
                    const double ours = static_cast<double>(ourEntry(data, kLevels[i].compression, archive));
                    const double perMiB = (ours - zlib) / static_cast<double>(size / kMiB);
                    if (perMiB > worst[i].perMiB) {
                        worst[i].perMiB = perMiB;
                        worst[i].perMiBShape = shape;
                    }
                    if (ours / zlib > worst[i].ratio) {
                        worst[i].ratio = ours / zlib;
                        worst[i].ratioShape = shape;
                    }
                }
            }
        }
        for (int i = 0; i < 3; ++i)
            std::printf("| %s, %zu MiB | %s | %.0f (%s) | %.4f (%s) |\n",
                        size > 8 * kMiB ? "sliced" : "whole", size / kMiB, kLevels[i].name, worst[i].perMiB,
                        worst[i].perMiBShape.c_str(), worst[i].ratio, worst[i].ratioShape.c_str());
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string archive = kestova_bench::corpusFolder() + "/size-bench.zip";
    ::mkdir(kestova_bench::corpusFolder().c_str(), 0755);
    if (argc == 2 && std::string(argv[1]) == "scan")
        return scan(archive);
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(static_cast<std::size_t>(std::strtoul(argv[i], nullptr, 10)) * kMiB);
    if (sizes.empty())
        sizes = {8 * kMiB, 64 * kMiB};
    const Kind kinds[] = {{"one log line repeated", repeatedLine},
                          {"log lines that vary", variedLog},
                          {"zeros", zeros},
                          {"mixed (the large file)", mixed}};
    std::printf(
        "| data | MiB | way | level | zlib's one stream, bytes | ours, bytes | ours / zlib | more, bytes "
        "per MiB |\n|---|---|---|---|---|---|---|---|\n");
    for (const Kind& kind : kinds) {
        for (const std::size_t size : sizes) {
            const Bytes data = kind.make(size);
            for (const Level& level : kLevels) {
                const std::size_t zlib = oneZlibStream(data, level.zlib);
                const std::size_t ours = ourEntry(data, level.compression, archive);
                if (zlib == 0 || ours == 0) {
                    std::fprintf(stderr, "%s, %zu MiB, %s: failed\n", kind.name, size / kMiB, level.name);
                    return 1;
                }
                const double more = (static_cast<double>(ours) - static_cast<double>(zlib)) /
                                    (static_cast<double>(data.size()) / kMiB);
                std::printf("| %s | %zu | %s | %s | %zu | %zu | %.4f | %.0f |\n", kind.name, size / kMiB,
                            data.size() > 8 * kMiB ? "sliced" : "whole", level.name, zlib, ours,
                            static_cast<double>(ours) / static_cast<double>(zlib), more);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
