/*
 * Builds a private directory tree for extraction runs and aborts the process when something turns
 * up outside the destination. The tree is created lazily by function-local statics:
 * extractionLayout calls scratchFolder, whose Scratch object deletes everything at normal exit.
 * resetDestination and checkNothingEscaped both work on that one layout, and both deletion and
 * checking go through forEachChild.
 */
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

// Calls visit(name, path) for every child of folder but "." and "..".
template <typename Visit>
void forEachChild(const std::string& folder, Visit visit)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            visit(entry->d_name, folder + "/" + entry->d_name);
    }
    ::closedir(dir);
}

// Uses lstat, so a symbolic link to a folder counts as a non-folder: removeBelow unlinks the link
// instead of emptying its target, and walk does not descend through it.
bool isFolder(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Chmod first so that extracted folders without write or search permission
// can still be emptied.
void removeBelow(const std::string& folder)
{
    forEachChild(folder, [](const char*, const std::string& path) {
        if (isFolder(path)) {
            ::chmod(path.c_str(), 0700);
            removeBelow(path);
            ::rmdir(path.c_str());
        } else {
            ::unlink(path.c_str());
        }
    });
}

[[noreturn]] void escaped(const std::string& path)
{
    // abort skips static destructors, so the scratch folder stays on disk and the reported path
    // can still be inspected.
    std::fprintf(stderr, "created outside the destination: %s\n", path.c_str());
    std::abort();
}

class Scratch {
public:
    Scratch()
    {
        const char* temp = std::getenv("TMPDIR");
        std::string pattern = std::string(temp != nullptr ? temp : "/tmp") + "/kestova-fuzz-XXXXXX";
        // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards.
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
    forEachChild(folder, [&root](const char*, const std::string& path) {
        char resolved[PATH_MAX];
        // root must already be resolved, since it is compared with realpath output. The slash test
        // rejects siblings that share the prefix: with root /t/dest, /t/dest2/x matches the first
        // seven characters but has 2 where the slash must be. A dangling link fails realpath and
        // counts as escaped.
        if (::realpath(path.c_str(), resolved) == nullptr ||
            std::strncmp(resolved, root.c_str(), root.size()) != 0 || resolved[root.size()] != '/')
            escaped(path);
        if (isFolder(path))
            walk(root, path);
    });
}

// Aborts on an unexpected name; a missing allowed name passes.
void expectOnly(const std::string& folder, std::initializer_list<const char*> allowed)
{
    forEachChild(folder, [&allowed](const char* name, const std::string& path) {
        for (const char* expected : allowed) {
            if (std::strcmp(name, expected) == 0)
                return;
        }
        escaped(path);
    });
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
    // fclose belongs to the test because buffered bytes may only fail to be written at that point.
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

const ExtractionLayout& extractionLayout()
{
    // Runs once, making parents before children because mkdir creates a single level.
    // resetDestination therefore keeps the destination itself: nothing would create it again.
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
    // Each level above the destination may hold only its known names, so an entry written to ../x
    // lands in inner and trips the third call.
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
