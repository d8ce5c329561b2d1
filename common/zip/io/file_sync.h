#pragma once

namespace orvel {
namespace zip {
namespace detail {

// Waits until what was written to the open file is on the disk (fsync,
// through interruptions); false when the disk reports an error.
bool syncFile(int descriptor);

// Waits until the entries of the open folder (a file made or renamed
// there) are on the disk. False when the disk reports an error; true also
// when the folder cannot be opened for reading or its file system does not
// sync folders, where there is nothing more to wait for.
bool syncFolder(int folder);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
