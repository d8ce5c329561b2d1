// A small command-line front end to the library, used by the scripts that
// compare it with other tools and by the fuzz seed generator.
//
//   kestova_cli zip <file or folder> <archive>     entries named from the folder's parent
//   kestova_cli unzip <archive> <destination>
//   kestova_cli extract <archive> <entry> <destination>   one entry, found by name
//   kestova_cli gunzip <gzip file> <output file>
//   kestova_cli inflate <gzip file>                decoded in memory and discarded; prints its size
//   kestova_cli samples <folder>                   small archives exercising the writer
//
// With --memory before the command, the peak resident memory is printed.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <utils/fileutils.h>
#include <zip/zip.h>

using orvel::utils::orvel_ustring;
using orvel::zip::Zipper;

namespace {

orvel_ustring path(const std::string& text)
{
    return orvel_ustring(text.c_str());
}

bool writeText(const std::string& file, const std::string& text)
{
    return orvel::utils::WriteBufferToFile(text.data(), text.size(), path(file));
}

// Reads a gzip file whole and decodes it in memory with ExtractGzippedBuffer.
bool inflateInMemory(const std::string& file)
{
    std::FILE* input = std::fopen(file.c_str(), "rb");
    if (input == nullptr)
        return false;
    std::fseek(input, 0, SEEK_END);
    std::vector<unsigned char> data(static_cast<std::size_t>(std::max(0L, std::ftell(input))));
    std::rewind(input);
    const bool read = std::fread(data.data(), 1, data.size(), input) == data.size();
    std::fclose(input);
    if (!read)
        return false;
    std::vector<unsigned char> decoded;
    if (!orvel::zip::ExtractGzippedBuffer(data.data(), data.size(), &decoded))
        return false;
    std::printf("%zu\n", decoded.size());
    return true;
}

// Archives that cover the writer: a tree, buffers at every level, an append,
// a name that is not UTF-8, and an archive without entries.
bool writeSamples(const std::string& out)
{
    const std::string tree = out + "/.tree";
    const std::string text = "small text that repeats, small text that repeats\n";
    bool ok = orvel::utils::MakeDirectory(path(tree + "/sub/deeper"));
    ok = writeText(tree + "/a.txt", text) && ok;
    ok = writeText(tree + "/sub/empty", "") && ok;
    ok = writeText(tree + "/sub/deeper/b.bin", std::string("\x01\x02\x03", 3)) && ok;
    {
        Zipper zipper(path(out + "/kestova-tree.zip"), path(tree), false);
        ok = zipper.AddFileorFolderToZip(path(tree), true) && ok;
        ok = zipper.CloseZip() && ok;
    }
    const std::vector<unsigned char> data(text.begin(), text.end());
    for (int level = Zipper::NoCompression; level <= Zipper::DefaultCompression; ++level) {
        Zipper zipper(path(out + "/kestova-level" + std::to_string(level) + ".zip"), orvel_ustring(), false);
        ok = zipper.AddBufferToZip(path("dir/entry.txt"), data, static_cast<Zipper::ZipCompression>(level)) &&
             ok;
        ok = zipper.CloseZip() && ok;
    }
    {
        Zipper zipper(path(out + "/kestova-appended.zip"), path(tree), false);
        ok = zipper.AddFileToZip(path(tree + "/a.txt"), true) && zipper.CloseZip() && ok;
        ok = zipper.OpenZip(path(out + "/kestova-appended.zip"), orvel_ustring(), true) && ok;
        ok = zipper.AddBufferToZip(path("caf\xE9.txt"), data, Zipper::BestCompression) && ok;
        ok = zipper.CloseZip() && ok;
    }
    {
        Zipper zipper(path(out + "/kestova-empty.zip"), orvel_ustring(), false);
        ok = zipper.CloseZip() && ok;
    }
    return ok;
}

int usage(const char* program)
{
    std::fprintf(stderr,
                 "usage: %s [--memory] zip <file or folder> <archive>\n"
                 "       %s [--memory] unzip <archive> <destination>\n"
                 "       %s [--memory] extract <archive> <entry> <destination>\n"
                 "       %s [--memory] gunzip <gzip file> <output file>\n"
                 "       %s [--memory] inflate <gzip file>\n"
                 "       %s samples <folder>\n",
                 program, program, program, program, program, program);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int first = 1;
    const bool reportMemory = argc > 1 && std::strcmp(argv[1], "--memory") == 0;
    if (reportMemory)
        ++first;
    if (argc - first < 2)
        return usage(argv[0]);
    const std::string command = argv[first];
    const std::string a = argv[first + 1];
    const std::string b = argc - first > 2 ? argv[first + 2] : std::string();

    bool ok;
    if (command == "zip" && !b.empty()) {
        const orvel_ustring source = orvel::utils::FixPathString(path(a));
        Zipper zipper(path(b), orvel::utils::GetFileDirectory(source), false);
        ok = zipper.AddFileorFolderToZip(source, true);
        ok = zipper.CloseZip() && ok;
    } else if (command == "unzip" && !b.empty()) {
        ok = orvel::zip::UnZipper::UnZip(path(a), path(b)) > 0;
    } else if (command == "extract" && argc - first > 3) {
        ok = orvel::zip::UnZipper::ExtractOneFile(path(a), path(b), path(argv[first + 3]));
    } else if (command == "gunzip" && !b.empty()) {
        ok = orvel::zip::ExtractGzippedFile(path(a), path(b));
    } else if (command == "inflate") {
        ok = inflateInMemory(a);
    } else if (command == "samples") {
        ok = writeSamples(a);
    } else {
        return usage(argv[0]);
    }
    if (reportMemory) {
        struct rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        std::printf("peak resident memory: %ld KiB\n", usage.ru_maxrss);
    }
    if (!ok)
        std::fprintf(stderr, "%s failed\n", command.c_str());
    return ok ? 0 : 1;
}
