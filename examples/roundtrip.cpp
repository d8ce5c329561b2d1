// Archives a folder tree, extracts the archive into a new folder and checks
// that the two trees hold the same files with the same bytes.
//
//   kestova_roundtrip <folder to archive> <work folder>
//
// The archive is <work folder>/<name>.zip and the copy <work folder>/extracted.
#include <algorithm>
#include <cstdio>
#include <list>
#include <memory>
#include <string>

#include <utils/fileutils.h>
#include <zip/zip.h>

using orvel::utils::orvel_ustring;
using namespace orvel::utils;

namespace {

struct Comparison {
    std::size_t files = 0;
    std::size_t bytes = 0;
    std::size_t mismatches = 0;
};

bool sameContents(const orvel_ustring& left, const orvel_ustring& right, std::size_t* size)
{
    std::size_t leftSize = 0;
    std::size_t rightSize = 0;
    std::unique_ptr<unsigned char[]> a(ReadFileToBuffer(left, &leftSize));
    std::unique_ptr<unsigned char[]> b(ReadFileToBuffer(right, &rightSize));
    *size = leftSize;
    return a && b && leftSize == rightSize && std::equal(a.get(), a.get() + leftSize, b.get());
}

// Compares every file below source with the file of the same relative path
// below copy.
Comparison compareTrees(const orvel_ustring& source, const orvel_ustring& copy)
{
    Comparison result;
    std::list<orvel_ustring> files;
    GetDirectoryContents(source, files, true);
    const std::size_t prefix = AppendToPath(source, orvel_ustring("x")).length() - 1;
    for (const orvel_ustring& file : files) {
        const orvel_ustring relative = file.substr(prefix);
        std::size_t size = 0;
        if (sameContents(file, AppendToPath(copy, relative), &size)) {
            ++result.files;
            result.bytes += size;
        } else {
            ++result.mismatches;
            std::printf("  differs: %s\n", relative.utf8().c_str());
        }
    }
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <folder to archive> <work folder>\n", argv[0]);
        return 2;
    }
    const orvel_ustring source = FixPathString(orvel_ustring(argv[1]));
    const orvel_ustring work = FixPathString(orvel_ustring(argv[2]));
    if (!IsDirectory(source) || !MakeDirectory(work)) {
        std::fprintf(stderr, "cannot use %s and %s\n", argv[1], argv[2]);
        return 2;
    }
    const orvel_ustring name = GetFileName(source, true);
    const orvel_ustring archive = AppendToPath(work, name + orvel_ustring(".zip"));
    const orvel_ustring extracted = AppendToPath(work, orvel_ustring("extracted"));

    // Entry names start with the folder's own name: its parent is the base.
    orvel::zip::Zipper zipper(archive, GetFileDirectory(source), false);
    const bool added = zipper.AddFileorFolderToZip(source, true);
    const bool closed = zipper.CloseZip();
    struct stat status;
    const long archiveSize = FileStatus(archive, status) ? static_cast<long>(status.st_size) : -1;
    std::printf("archived %s into %s (%ld bytes): %s\n", source.utf8().c_str(), archive.utf8().c_str(),
                archiveSize, added && closed ? "ok" : "FAILED");

    const int entries = orvel::zip::UnZipper::UnZip(archive, extracted);
    std::printf("extracted %d entries into %s\n", entries, extracted.utf8().c_str());

    const Comparison comparison = compareTrees(source, AppendToPath(extracted, name));
    std::printf("compared %zu files, %zu bytes: %zu differ\n", comparison.files, comparison.bytes,
                comparison.mismatches);

    const bool ok = added && closed && entries > 0 && comparison.mismatches == 0 &&
                    static_cast<std::size_t>(entries) == comparison.files;
    std::printf("round trip %s\n", ok ? "OK" : "FAILED");
    return ok ? 0 : 1;
}
