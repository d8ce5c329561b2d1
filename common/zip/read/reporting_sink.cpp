/*
 * Passes a write on in pieces that end where the next progress report is due, stopping at the
 * first failed piece or cancel; sinkFailed_ stays false for a cancel.
 */
#include <zip/read/reporting_sink.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace orvel {
namespace zip {
namespace detail {

bool ReportingSink::write(const unsigned char* data, std::size_t count)
{
    std::size_t done = 0;
    do {
        const auto piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(progress_->bytesUntilReport(), count - done));
        // Cleared first, so that a failure that sets no errno is not recorded with an earlier
        // call's value.
        errno = 0;
        if (!sink_->write(data + done, piece)) {
            sinkFailed_ = true;
            systemError_ = errno;
            return false;
        }
        done += piece;
        if (!progress_->addBytes(piece))
            return false;
    } while (done < count);
    return true;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
