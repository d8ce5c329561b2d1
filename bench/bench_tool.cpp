// The command-line side of bench/compare.sh: makes the corpora and runs the
// floor (minizip and zlib called directly with the library's settings).
//
//   kestova_bench_tool corpus tree|small|large    prints the folder and its size
//   kestova_bench_tool corpus lookup              prints the archive and its last entry
//   kestova_bench_tool corpus gzip-text|gzip-pattern   prints the .gz file and its decoded size
//   kestova_bench_tool floor zip <folder> <archive>    entries named from the folder's parent
//   kestova_bench_tool floor unzip <archive> <destination>
//   kestova_bench_tool floor extract <archive> <entry> <destination>
//   kestova_bench_tool floor gunzip <gzip file> <output file>
//   kestova_bench_tool floor inflate <gzip file>     decoded in memory and discarded
//   kestova_bench_tool sizes <folder> <scratch folder>   archive sizes at each level, ours and zlib's
//   kestova_bench_tool corpus entries <count>    prints an archive of count empty entries
//   kestova_bench_tool list <archive> entries|visit   lists it with Entries or VisitEntries; prints
//                                                the count, the seconds to open and to list, and
//                                                the peak resident memory in MiB
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>

#include <zip/zip.h>

#include "corpus.h"
#include "minizip_floor.h"

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: kestova_bench_tool corpus tree|small|large|lookup|gzip-text|gzip-pattern\n"
                 "       kestova_bench_tool floor zip <folder> <archive>\n"
                 "       kestova_bench_tool floor unzip <archive> <destination>\n"
                 "       kestova_bench_tool floor extract <archive> <entry> <destination>\n"
                 "       kestova_bench_tool floor gunzip <gzip file> <output file>\n"
                 "       kestova_bench_tool floor inflate <gzip file>\n"
                 "       kestova_bench_tool sizes <folder> <scratch folder>\n"
                 "       kestova_bench_tool corpus entries <count>\n"
                 "       kestova_bench_tool list <archive> entries|visit\n");
    return 2;
}

bool readWhole(const std::string& path, std::vector<unsigned char>* data)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    std::fseek(file, 0, SEEK_END);
    data->resize(static_cast<std::size_t>(std::ftell(file)));
    std::fseek(file, 0, SEEK_SET);
    const bool ok = std::fread(data->data(), 1, data->size(), file) == data->size();
    std::fclose(file);
    return ok;
}

// One inflate of the file's member into a buffer of the size its trailer
// gives; destination empty: the output is discarded.
bool gunzip(const std::string& source, const std::string& destination)
{
    std::vector<unsigned char> member;
    if (!readWhole(source, &member) || member.size() < 18)
        return false;
    const unsigned char* isize = member.data() + member.size() - 4;
    const std::size_t size = static_cast<std::size_t>(isize[0]) | (static_cast<std::size_t>(isize[1]) << 8) |
                             (static_cast<std::size_t>(isize[2]) << 16) |
                             (static_cast<std::size_t>(isize[3]) << 24);
    std::vector<unsigned char> out(size);
    if (!kestova_bench::floorGunzip(member.data(), member.size(), &out))
        return false;
    if (destination.empty())
        return true;
    std::FILE* file = std::fopen(destination.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    return std::fclose(file) == 0 && written;
}

int corpus(const std::string& kind)
{
    using kestova_bench::Corpus;
    if (kind == "tree" || kind == "small" || kind == "large") {
        const Corpus which = kind == "tree"    ? Corpus::Tree
                             : kind == "small" ? Corpus::SmallFiles
                                               : Corpus::LargeFile;
        const kestova_bench::FileCorpus& made = kestova_bench::fileCorpus(which);
        std::printf("%s %llu %zu\n", made.root.c_str(), static_cast<unsigned long long>(made.bytes),
                    made.files.size());
        return 0;
    }
    if (kind == "lookup") {
        const kestova_bench::ManyEntries& made = kestova_bench::manyEntryArchive();
        std::printf("%s %s\n", made.archive.c_str(), made.lastEntry.c_str());
        return 0;
    }
    if (kind == "gzip-text" || kind == "gzip-pattern") {
        const kestova_bench::GzipCorpus& made =
            kind == "gzip-text" ? kestova_bench::gzipText() : kestova_bench::gzipPattern();
        std::printf("%s %llu\n", made.path.c_str(), static_cast<unsigned long long>(made.decodedSize));
        return 0;
    }
    return usage();
}

long long fileSize(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

// Archives every file of folder as a buffer, at each level, with the library
// and with minizip deflating through zlib, and prints the two sizes.
int sizes(const std::string& folder, const std::string& scratch)
{
    using orvel::zip::Zipper;
    std::vector<kestova_bench::FloorBuffer> entries;
    for (const std::string& file : kestova_bench::listFiles(folder)) {
        entries.push_back({file.substr(folder.size()), {}, 0});
        if (!readWhole(file, &entries.back().data))
            return 1;
    }
    const char* const names[] = {"none", "fast", "best", "default"};
    const int zlibLevels[] = {0, 1, 9, -1};
    for (int level = Zipper::NoCompression; level <= Zipper::DefaultCompression; ++level) {
        const std::string ours = scratch + "/sizes-ours.zip";
        const std::string floor = scratch + "/sizes-zlib.zip";
        {
            Zipper zipper(orvel::utils::orvel_ustring(ours.c_str()), orvel::utils::orvel_ustring(), false);
            for (const kestova_bench::FloorBuffer& entry : entries)
                zipper.AddBufferToZip(orvel::utils::orvel_ustring(entry.name.c_str()), entry.data,
                                      static_cast<Zipper::ZipCompression>(level));
            if (!zipper.CloseZip())
                return 1;
        }
        for (kestova_bench::FloorBuffer& entry : entries)
            entry.level = zlibLevels[level];
        if (!kestova_bench::floorZipBuffers(entries, floor))
            return 1;
        const long long oursSize = fileSize(ours);
        const long long floorSize = fileSize(floor);
        std::printf("%s %lld %lld %.4f\n", names[level], oursSize, floorSize,
                    static_cast<double>(oursSize) / static_cast<double>(floorSize));
        std::remove(ours.c_str());
        std::remove(floor.c_str());
    }
    return 0;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Opens archive and lists it, keeping every entry (Entries) or looking at
// each in turn (VisitEntries), as an application filling a view would.
int list(const std::string& archive, const std::string& how)
{
    const auto opening = std::chrono::steady_clock::now();
    orvel::zip::UnZipper reader(orvel::utils::orvel_ustring(archive.c_str()));
    const double opened = secondsSince(opening);
    const auto listing = std::chrono::steady_clock::now();
    std::size_t count = 0;
    if (how == "entries") {
        count = reader.Entries().size();
    } else {
        reader.VisitEntries([&count](const orvel::zip::EntryInfo&) {
            ++count;
            return true;
        });
    }
    const double listed = secondsSince(listing);
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%zu entries, open %.3f s, list %.3f s, peak %.1f MiB\n", count, opened, listed,
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    return count > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "corpus" && args[1] == "entries") {
        std::printf("%s\n", kestova_bench::emptyEntryArchive(std::stoul(args[2])).c_str());
        return 0;
    }
    if (args.size() == 3 && args[0] == "list")
        return list(args[1], args[2]);
    if (args.size() == 2 && args[0] == "corpus")
        return corpus(args[1]);
    if (args.size() == 3 && args[0] == "sizes")
        return sizes(args[1], args[2]);
    if (args.size() == 3 && args[0] == "floor" && args[1] == "inflate")
        return gunzip(args[2], "") ? 0 : 1;
    if (args.size() < 4 || args[0] != "floor")
        return usage();
    bool ok;
    if (args[1] == "zip") {
        std::string folder = args[2];
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        const std::size_t slash = folder.rfind('/');
        const std::string base = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
        ok = kestova_bench::floorZip(kestova_bench::listFiles(folder), base, args[3]);
    } else if (args[1] == "unzip") {
        ok = kestova_bench::floorUnzip(args[2], args[3]);
    } else if (args[1] == "extract" && args.size() == 5) {
        ok = kestova_bench::floorExtractOne(args[2], args[3], args[4]);
    } else if (args[1] == "gunzip") {
        ok = gunzip(args[2], args[3]);
    } else {
        return usage();
    }
    if (!ok)
        std::fprintf(stderr, "floor %s failed\n", args[1].c_str());
    return ok ? 0 : 1;
}
