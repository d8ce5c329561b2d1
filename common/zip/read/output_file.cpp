#include <zip/read/output_file.h>

#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <utility>

#include <utils/fileutils.h>
#include <zip/io/folder_descriptors.h>
#include <zip/read/output_path.h>
#include <zip/status/failure.h>

namespace orvel {
namespace zip {
namespace detail {

using namespace orvel::utils;

namespace {

constexpr unsigned kPermissionBits = 0777;
constexpr unsigned kOwnerRead = 0400;
constexpr unsigned kFileTypeBits = 0170000;
constexpr unsigned kLinkType = 0120000;
constexpr orvel_ustring::unit_type kSlash = '/';

// The Unix mode in the high half of the external attributes, permission bits
// only; the owner can always read what we write. False when none is stored,
// or they are a link's (0777 whatever it points at), which is extracted as
// a regular file: the file keeps the mode it was made with, 0666 less the
// umask.
bool storedMode(std::uint32_t externalAttributes, mode_t* mode)
{
    const unsigned stored = externalAttributes >> 16;
    if ((stored & kPermissionBits) == 0 || (stored & kFileTypeBits) == kLinkType)
        return false;
    *mode = static_cast<mode_t>((stored & kPermissionBits) | kOwnerRead);
    return true;
}

// The folder at folder below the destination, made where missing. The
// destination may be reached through a link, as the caller named it; the
// folders below it are opened one by one, never through a link, and the
// output is then made relative to the last of them, so nothing is looked up
// by path again: a folder swapped for a link between entries (or during
// one) refuses the entry instead of leading elsewhere. *destination keeps
// the destination open from one entry to the next.
Descriptor openOutputFolder(const orvel_ustring& destinationFolder, const std::string& folder,
                            Descriptor* destination)
{
    const auto openDestination = [&] {
        if (MakeDirectory(destinationFolder))
            *destination = detail::openFolder(FileSystemRepresentation(destinationFolder));
        return static_cast<bool>(*destination);
    };
    // A destination removed since the last entry (the caller may do so
    // between two calls) is made and opened again: a folder below it then
    // cannot be made, and it has no links left.
    struct stat status;
    const bool removed =
        *destination && folder.empty() && ::fstat(destination->get(), &status) == 0 && status.st_nlink == 0;
    if ((!*destination || removed) && !openDestination())
        return Descriptor();
    Descriptor opened = openOrMakeFolderBelow(destination->get(), folder);
    if (!opened && errno == ENOENT && openDestination())
        opened = openOrMakeFolderBelow(destination->get(), folder);
    return opened;
}

// Why an entry's folder could not be opened or made below the destination:
// a link on the way (the walk never follows one, and reports it only as a
// component that is no folder), or the system's reason.
Error folderFailure(const OutputNames& names, int systemError)
{
    if (systemError == ENOTDIR || systemError == ELOOP) {
        std::string path = FileSystemRepresentation(names.destinationFolder);
        const std::string& name = names.normalName;
        const std::string folder = names.folderEntry ? name : name.substr(0, name.rfind('/') + 1);
        std::size_t start = 0;
        while (start < folder.size()) {
            std::size_t end = folder.find('/', start);
            if (end == std::string::npos)
                end = folder.size();
            path += "/" + folder.substr(start, end - start);
            struct stat status;
            if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
                return failure(ErrorCode::LinkOnPath, orvel_ustring(path.c_str()));
            start = end + 1;
        }
    }
    return systemFailure(systemError, ErrorCode::WriteFailed, names.outputPath);
}

}  // namespace

bool placeBelowDestination(const orvel_ustring& entryName, OutputNames* names, Error* error)
{
    names->folderEntry = !entryName.empty() && entryName[entryName.length() - 1] == kSlash;
    const orvel_ustring relativeName = relativeToDestination(entryName);
    if (!staysInsideDestination(relativeName)) {
        *error = failure(ErrorCode::NameRefused, entryName);
        return false;
    }
    const orvel_ustring entryDirectory = GetFileDirectory(relativeName);
    const orvel_ustring entryLeaf = GetFileName(relativeName, true);
    const orvel_ustring rebuiltName = AppendToPath(entryDirectory, entryLeaf);
    names->outputPath = FixPathString(AppendToPath(names->destinationFolder, rebuiltName));
    if (!fitsFileSystem(FileSystemRepresentation(names->outputPath))) {
        *error = systemFailure(ENAMETOOLONG, ErrorCode::NameRefused, entryName);
        return false;
    }
    names->normalName = FileSystemRepresentation(FixPathString(rebuiltName));
    return true;
}

OutputFile::OutputFile(const OutputNames& names, const EntryRecord& entry, ReaderState* state,
                       ProgressReporter* progress, KeptFolder* keptFolder, std::ostream* stream)
    : names_(names),
      entry_(entry),
      state_(state),
      progress_(progress),
      keptFolder_(keptFolder),
      stream_(stream),
      mode_(ReplacementFile::kOrdinaryMode),
      modeStored_(storedMode(entry.externalAttributes, &mode_))
{
    // The folder, and the output's name there, from the entry's path.
    const std::string& name = names.normalName;
    const std::string::size_type lastSlash = name.rfind('/');
    if (names.folderEntry)
        folderName_ = name;
    else if (lastSlash == std::string::npos)
        leaf_ = name;
    else {
        folderName_ = name.substr(0, lastSlash);
        leaf_ = name.substr(lastSlash + 1);
    }
}

bool OutputFile::openFolder(Error* error)
{
    folder_ = openOutputFolder(names_.destinationFolder, folderName_, &state_->destination);
    if (!folder_) {
        const int systemError = errno;
        *error = folderFailure(names_, systemError);
    }
    return static_cast<bool>(folder_);
}

int OutputFile::prepare(Error* error)
{
    // The entries of an archive only add files and folders, and a file
    // cannot take a folder's place: a kept folder is the one the walk would
    // find again. A folder entry drops it all the same.
    if (keptFolder_ != nullptr && names_.folderEntry)
        keptFolder_->forget();
    else if (keptFolder_ != nullptr)
        folder_ = keptFolder_->take(folderName_);
    folderWasKept_ = static_cast<bool>(folder_);
    if (!folder_ && !openFolder(error))
        return UNZ_ERRNO;
    return UNZ_OK;
}

bool OutputFile::createFile(Error* error)
{
    constexpr mode_t kMode = ReplacementFile::kOrdinaryMode;
    // Without a stored mode a file made beside its name is made with the
    // mode it keeps, as one made at its name is.
    const ReplacementFile::Beside beside =
        modeStored_ ? ReplacementFile::Beside::OwnerOnly : ReplacementFile::Beside::AsAsked;
    bool created = file_.createAtFreeName(std::move(folder_), leaf_, kMode, beside);
    // A kept folder that another process removed since is walked to again,
    // as it would have been without keeping it.
    if (!created && folderWasKept_ && errno == ENOENT) {
        keptFolder_->forget();
        if (!openFolder(error)) {
            reachedOutput_ = false;
            return false;
        }
        created = file_.createAtFreeName(std::move(folder_), leaf_, kMode, beside);
    }
    if (!created)
        *error = systemFailure(errno, ErrorCode::WriteFailed, names_.outputPath);
    return created;
}

EntrySink* OutputFile::begin(Error* error)
{
    reachedOutput_ = true;
    if (stream_ != nullptr) {
        streamSink_ = StreamSink(stream_);
        return &streamSink_;
    }
    if (!createFile(error))
        return nullptr;
    descriptorSink_ = DescriptorSink(file_.descriptor());
    return &descriptorSink_;
}

int OutputFile::read(EntryReader* reader, ReportingSink* sink)
{
    if (stream_ != nullptr)
        return reader->readTo(sink);
    // A large entry may go straight into its file, in one call that reports
    // only when it is done; a full disk then fails before any of it is
    // written.
    const MappedOutcome mapped = reader->readMapped(file_.descriptor());
    noRoom_ = mapped == MappedOutcome::kWriteFailed;
    mappedError_ = errno;
    if (mapped == MappedOutcome::kDone)
        return progress_->addBytes(entry_.uncompressedSize) ? UNZ_OK : UNZ_ERRNO;
    return noRoom_ ? UNZ_ERRNO : reader->readTo(sink);
}

bool OutputFile::writeFailure(const ReportingSink& sink, Error* error) const
{
    if (noRoom_)
        *error = systemFailure(mappedError_, ErrorCode::WriteFailed, names_.outputPath);
    else if (sink.sinkFailed())
        *error = systemFailure(sink.systemError(), ErrorCode::WriteFailed, names_.outputPath);
    return noRoom_ || sink.sinkFailed();
}

int OutputFile::keep(Error* error)
{
    if (stream_ != nullptr)
        return UNZ_OK;
    // A file without a stored mode has the mode it was made with. While
    // folders are kept, a file made at its name often has its stored mode
    // already: then only its times are set.
    const std::time_t time = state_->localTimes.of(entry_.dosDateTime);
    bool modeSet = true;
    if (!modeStored_ || (keptFolder_ != nullptr && file_.madeAtName() &&
                         keptFolder_->newFileHasMode(file_.descriptor(), mode_)))
        file_.setTimes(time);
    else
        modeSet = file_.setModeAndTimes(mode_, time);
    if (!modeSet) {
        *error = systemFailure(errno, ErrorCode::WriteFailed, names_.outputPath);
        file_.abandon();
        return UNZ_ERRNO;
    }
    if (!file_.finish()) {
        *error = systemFailure(errno, ErrorCode::WriteFailed, names_.outputPath);
        return UNZ_ERRNO;
    }
    if (keptFolder_ != nullptr)
        keptFolder_->keep(file_.releaseFolder());
    return UNZ_OK;
}

void OutputFile::discard(bool cancelled)
{
    if (stream_ != nullptr)
        return;
    if (cancelled || noRoom_)
        file_.remove();
    else
        file_.abandon();
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
