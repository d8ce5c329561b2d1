#include "fuzz_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kestova_fuzz {

namespace {

// Chmod first so that extracted files without write or search permission
// can still be removed.
void removeBelow(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            ::chmod(path.c_str(), 0700);
            removeBelow(path);
            ::rmdir(path.c_str());
        } else {
            ::unlink(path.c_str());
        }
    }
    ::closedir(dir);
}

class Scratch {
public:
    Scratch()
    {
        const char* temp = std::getenv("TMPDIR");
        std::string pattern = std::string(temp != nullptr ? temp : "/tmp") + "/kestova-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        path = pattern;
    }
    ~Scratch()
    {
        removeBelow(path);
        ::rmdir(path.c_str());
    }
    std::string path;
};

void walk(const std::string& root, const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const std::string path = folder + "/" + entry->d_name;
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) == nullptr ||
            std::strncmp(resolved, root.c_str(), root.size()) != 0 || resolved[root.size()] != '/') {
            std::fprintf(stderr, "created outside the destination: %s\n", path.c_str());
            std::abort();
        }
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            walk(root, path);
    }
    ::closedir(dir);
}

void expectOnly(const std::string& folder, std::initializer_list<const char*> allowed)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        bool expected = false;
        for (const char* name : allowed)
            expected = expected || std::strcmp(entry->d_name, name) == 0;
        if (!expected) {
            std::fprintf(stderr, "created outside the destination: %s/%s\n", folder.c_str(), entry->d_name);
            std::abort();
        }
    }
    ::closedir(dir);
}

}  // namespace

const std::string& scratchFolder()
{
    static Scratch scratch;  // one per fuzzing process, removed at exit
    return scratch.path;
}

void writeInput(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

const ExtractionLayout& extractionLayout()
{
    static const ExtractionLayout layout = [] {
        ExtractionLayout made;
        made.archive = scratchFolder() + "/input.zip";
        made.destination = scratchFolder() + "/jail/inner/dest";
        ::mkdir((scratchFolder() + "/jail").c_str(), 0700);
        ::mkdir((scratchFolder() + "/jail/inner").c_str(), 0700);
        ::mkdir(made.destination.c_str(), 0700);
        return made;
    }();
    return layout;
}

void resetDestination()
{
    removeBelow(extractionLayout().destination);
}

void checkNothingEscaped()
{
    const ExtractionLayout& layout = extractionLayout();
    expectOnly(scratchFolder(), {"input.zip", "jail"});
    expectOnly(scratchFolder() + "/jail", {"inner"});
    expectOnly(scratchFolder() + "/jail/inner", {"dest"});
    char resolvedRoot[PATH_MAX];
    if (::realpath(layout.destination.c_str(), resolvedRoot) == nullptr) {
        std::fprintf(stderr, "the destination folder is gone\n");
        std::abort();
    }
    walk(resolvedRoot, resolvedRoot);
}

}  // namespace kestova_fuzz
