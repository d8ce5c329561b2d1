#include "corpus.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <utils/fileutils.h>

namespace kestova_bench {

namespace {

const char* const kWords[] = {"archive", "entry",     "deflate", "folder", "stream", "header",
                              "central", "directory", "record",  "buffer", "the",    "of",
                              "and",     "to",        "a",       "in"};

struct Generator {
    std::uint32_t state;
    std::uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// Kind 0: text, 1: structured binary, 2: incompressible.
void fill(std::string& out, std::size_t size, unsigned kind, Generator& random)
{
    out.clear();
    out.reserve(size + 16);
    while (out.size() < size) {
        switch (kind) {
            case 0:
                out += kWords[random.next() % 16];
                out += (random.next() % 12 == 0) ? '\n' : ' ';
                break;
            case 1: {
                const std::uint32_t value = random.next() % 1024;
                out.append(reinterpret_cast<const char*>(&value), sizeof value);
                out.append(12, '\0');
                break;
            }
            default: {
                const std::uint32_t value = random.next();
                out.append(reinterpret_cast<const char*>(&value), sizeof value);
            }
        }
    }
    out.resize(size);
}

void writeWhole(const std::string& path, const std::string& data)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data.data(), 1, data.size(), file) != data.size()) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fclose(file);
}

}  // namespace

std::string corpusFolder()
{
    if (const char* configured = std::getenv("KESTOVA_BENCH_DIR"))
        return configured;
    const char* temp = std::getenv("TMPDIR");
    return std::string(temp != nullptr ? temp : "/tmp") + "/kestova-bench";
}

std::vector<std::string> makeTree(const std::string& root, std::size_t fileCount, std::size_t averageSize)
{
    const bool present = orvel::utils::IsDirectory(orvel::utils::orvel_ustring(root));
    Generator random{static_cast<std::uint32_t>(fileCount * 7919 + averageSize)};
    std::vector<std::string> files;
    std::string data;
    for (std::size_t i = 0; i < fileCount; ++i) {
        const std::string folder = root + "/d" + std::to_string(i % 37) + "/s" + std::to_string(i % 5);
        const std::string path = folder + "/file" + std::to_string(i) + (i % 3 == 0 ? ".txt" : ".bin");
        files.push_back(path);
        if (present)
            continue;
        orvel::utils::MakeDirectory(orvel::utils::orvel_ustring(folder));
        const std::size_t size = averageSize / 2 + random.next() % (averageSize + 1);
        fill(data, size, i % 3 == 0 ? 0 : (i % 7 == 0 ? 2 : 1), random);
        writeWhole(path, data);
    }
    return files;
}

void makeLargeFile(const std::string& path, std::uint64_t size)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) == size)
        return;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    Generator random{12345};
    std::string chunk;
    for (std::uint64_t written = 0; written < size; written += chunk.size()) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(1 << 20, size - written));
        fill(chunk, want, (written >> 20) % 3, random);
        std::fwrite(chunk.data(), 1, chunk.size(), file);
    }
    std::fclose(file);
}

std::uint64_t totalSize(const std::vector<std::string>& files)
{
    std::uint64_t total = 0;
    for (const std::string& path : files) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0)
            total += static_cast<std::uint64_t>(st.st_size);
    }
    return total;
}

}  // namespace kestova_bench
