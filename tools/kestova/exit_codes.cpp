/*
 * Maps the library's error codes onto the few exit statuses of the tool, and holds the help text
 * that explains those statuses. Several codes share one status, so the mapping cannot be reversed:
 * the printed message, not the status, tells them apart.
 */
#include "exit_codes.h"

namespace kestova {

using orvel::zip::ErrorCode;

ExitCode exitCodeFor(ErrorCode code)
{
    switch (code) {
        case ErrorCode::None:
            return Success;
        case ErrorCode::Cancelled:
            return Cancelled;
        case ErrorCode::NotFound:
            return NotFound;
        // Faults of the archive's content or of an entry in it: DamagedData and NameRefused, for
        // instance, both exit with 4.
        case ErrorCode::NotAnArchive:
        case ErrorCode::NotGzipData:
        case ErrorCode::InconsistentArchive:
        case ErrorCode::UnsupportedMethod:
        case ErrorCode::Encrypted:
        case ErrorCode::DamagedData:
        case ErrorCode::DataMismatch:
        case ErrorCode::NameRefused:
        case ErrorCode::LinkOnPath:
        case ErrorCode::EntryTooLarge:
            return BadArchive;
        // Trouble with files on disk. A folder given as the archive ends up here too, since
        // checkReadable calls it NotRegularFile, so it exits with 5.
        case ErrorCode::NotRegularFile:
        case ErrorCode::FileChanged:
        case ErrorCode::ReadFailed:
        case ErrorCode::WriteFailed:
        case ErrorCode::DiskFull:
        case ErrorCode::ArchiveBusy:
            return InputOutput;
        case ErrorCode::PermissionDenied:
            return PermissionDenied;
        case ErrorCode::NoArchiveOpen:
        case ErrorCode::InvalidArgument:
        case ErrorCode::OutOfMemory:
        case ErrorCode::CallInProgress:
            return OtherFailure;
    }
    // Reached only by a value that has no case above; it still counts as a failure.
    return OtherFailure;
}

std::string exitCodeTable()
{
    // Written by hand beside the ExitCode enum: a status added or changed there has to be changed
    // here as well.
    return "Exit status:\n"
           "  0    success\n"
           "  1    any other failure\n"
           "  2    usage error\n"
           "  3    a file, folder or entry not found\n"
           "  4    not an archive, damaged data, or an entry that cannot be extracted\n"
           "  5    read or write failure, disk full\n"
           "  6    permission denied\n"
           "  130  cancelled (Ctrl-C)\n";
}

}  // namespace kestova
