// A main for the fuzz targets when they are built without libFuzzer: runs
// the target once on every file named on the command line, or on every file
// of a folder named there. This keeps the targets building with any
// compiler and lets CTest replay the seed corpora and past findings.
#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int replayFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(data.data(), data.size());
    return 0;
}

int replay(const std::string& path, std::size_t* count)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        std::fprintf(stderr, "missing %s\n", path.c_str());
        return 1;
    }
    if (!S_ISDIR(st.st_mode)) {
        ++*count;
        return replayFile(path);
    }
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr)
        return 1;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            names.push_back(path + "/" + entry->d_name);
    }
    ::closedir(dir);
    int failures = 0;
    for (const std::string& name : names)
        failures += replay(name, count);
    return failures;
}

}  // namespace

int main(int argc, char** argv)
{
    std::size_t count = 0;
    int failures = 0;
    for (int i = 1; i < argc; ++i)
        failures += replay(argv[i], &count);
    std::printf("replayed %zu inputs\n", count);
    return failures == 0 ? 0 : 1;
}
