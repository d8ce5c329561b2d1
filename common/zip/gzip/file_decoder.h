#pragma once

#include <zip/zip.h>

namespace orvel {
namespace zip {
namespace detail {

// How ExtractGzippedFile's callers want the output: reported to progress
// as it is written (bytes written out), and, with wholeMemberOnly, put in
// place only when the first member decoded to its end.
struct OutputPolicy {
    const ProgressCallback& progress;
    bool wholeMemberOnly;
};

// ExtractGzippedFile's work: whether the output was put in place at
// destination, and the whole truth in *why (None when the first member was
// decoded to its end and the output put in place). The output is written
// beside the destination and renamed over it: until then, and for good
// after any failure, whatever was at the destination stays as it was.
bool decodeGzipFile(const orvel_ustring& source, const orvel_ustring& destination, const OutputPolicy& policy,
                    Error* why);

}  // namespace detail
}  // namespace zip
}  // namespace orvel
