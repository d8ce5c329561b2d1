// The archive being written, told apart from the files that go into it.
#include <zip/write/archive_itself.h>

#include <string>

#include <utils/fileutils.h>

namespace orvel {
namespace zip {
namespace detail {

bool isArchiveItself(const ArchiveTarget& target, const utils::orvel_ustring& archivePath,
                     const utils::orvel_ustring& path, bool statusLooked, const struct stat* status)
{
    if (utils::ComparePath(path, archivePath) == 0 ||
        utils::ComparePath(path, utils::orvel_ustring(target.writePath().c_str())) == 0)
        return true;
    if (!statusLooked)
        return false;
    if (status != nullptr)
        return target.isArchive(status->st_dev, status->st_ino);
    return target.leadsToArchivePath(utils::FixPathString(path).utf8());
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
