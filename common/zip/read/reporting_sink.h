#pragma once

#include <cstddef>

#include <zip/read/entry_sink.h>
#include <zip/status/progress_reporter.h>

namespace orvel {
namespace zip {
namespace detail {

// Passes an entry's data on to another sink, counting it for the progress
// reports, cut where a report is due, so that a large write reports every
// report interval exactly. Remembers why a write failed: the sink's own failure
// (with its errno), or a cancel, which fails every write from then on.
class ReportingSink : public EntrySink {
public:
    ReportingSink(EntrySink* sink, ProgressReporter* progress) : sink_(sink), progress_(progress) {}

    bool write(const unsigned char* data, std::size_t count) override;
    unsigned char* area(std::size_t* size) override { return sink_->area(size); }

    bool sinkFailed() const { return sinkFailed_; }
    int systemError() const { return systemError_; }

private:
    EntrySink* sink_;
    ProgressReporter* progress_;
    bool sinkFailed_ = false;
    int systemError_ = 0;
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
