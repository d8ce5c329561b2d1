// Archives a folder or extracts an archive with the library, then prints
// the process's peak resident memory: the memory figures of the benchmarks.
//
//   kestova_driver zip <folder> <archive>
//   kestova_driver unzip <archive> <destination>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <utils/fileutils.h>
#include <zip/zip.h>

using orvel::utils::orvel_ustring;

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s zip <folder> <archive> | unzip <archive> <destination>\n", argv[0]);
        return 2;
    }
    bool ok;
    if (std::strcmp(argv[1], "zip") == 0) {
        const orvel_ustring source(argv[2]);
        orvel::zip::Zipper zipper(orvel_ustring(argv[3]), orvel::utils::GetFileDirectory(source), false);
        ok = zipper.AddFileorFolderToZip(source, true) && zipper.CloseZip();
    } else if (std::strcmp(argv[1], "unzip") == 0) {
        ok = orvel::zip::UnZipper::UnZip(orvel_ustring(argv[2]), orvel_ustring(argv[3])) > 0;
    } else {
        return 2;
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s %s: peak resident memory %ld KiB\n", argv[1], ok ? "ok" : "FAILED", usage.ru_maxrss);
    return ok ? 0 : 1;
}
