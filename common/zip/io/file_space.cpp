// Space taken for a file before it is written.
#include <zip/io/file_space.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace orvel {
namespace zip {
namespace detail {

SpaceReservation reserveSpace(int descriptor, std::uint64_t size)
{
    if (size == 0 || size > static_cast<std::uint64_t>(INT64_MAX))
        return SpaceReservation::kUnsupported;
    int result;
    do
        result = ::fallocate(descriptor, 0, 0, static_cast<off_t>(size));
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return SpaceReservation::kReserved;
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)
        return SpaceReservation::kNoSpace;
    // EOPNOTSUPP and the like: the usual writes will tell what is wrong,
    // to a file as empty as it was.
    (void)::ftruncate(descriptor, 0);
    return SpaceReservation::kUnsupported;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
