// Zipper: whole folder trees, and the one-call FileorFolder.
#include <zip/zip.h>

#include <list>

#include <utils/fileutils.h>

namespace orvel {
namespace zip {

using namespace orvel::utils;

bool Zipper::AddFileorFolderToZip(const orvel_ustring& path, bool keepFolders)
{
    if (IsFile(path))
        return AddFileToZip(path, keepFolders);
    if (!IsDirectory(path))
        return true;

    std::list<orvel_ustring> files;
    GetDirectoryContents(path, files, true);
    bool allAdded = true;
    for (const orvel_ustring& file : files) {
        // Every file is tried, whatever happened to the ones before it.
        if (!AddFileToZip(file, keepFolders))
            allAdded = false;
    }
    return allAdded;
}

bool Zipper::FileorFolder(const orvel_ustring& path, const orvel_ustring& baseFolder, bool append,
                          bool keepFolders)
{
    orvel_ustring archivePath = path;
    archivePath += orvel_ustring(".zip");

    Zipper zipper(orvel_ustring(), orvel_ustring(), false);
    if (!zipper.OpenZip(archivePath, baseFolder, append))
        return false;
    const bool added = zipper.AddFileorFolderToZip(path, keepFolders);
    // A failed close means a damaged archive: it is reported like a failed add.
    const bool closed = zipper.CloseZip();
    return added && closed;
}

}  // namespace zip
}  // namespace orvel
