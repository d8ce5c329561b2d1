#pragma once

#include <cstdint>

namespace orvel {
namespace zip {
namespace detail {

enum class SpaceReservation {
    kReserved,     // the file is size bytes long, all of them on the disk
    kNoSpace,      // the disk, a quota or the file-size limit has no room: errno says which
    kUnsupported,  // the file system cannot reserve space; nothing changed
};

// Makes the empty file open at descriptor size bytes long with its space
// taken on the disk, so that writing it later cannot run out of room.
// glibc's posix_fallocate writes every block where the file system cannot
// reserve; that is left to the caller's ordinary writes instead. On
// kNoSpace the file may hold some of the space; its owner removes it.
SpaceReservation reserveSpace(int descriptor, std::uint64_t size);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
