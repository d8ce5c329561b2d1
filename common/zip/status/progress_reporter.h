#pragma once

#include <cstdint>
#include <exception>

#include <zip/zip.h>

namespace orvel {
namespace zip {
namespace detail {

class CallbackRun;

// Counts one call's work and reports it to the caller's callback: as each
// entry starts and ends, and whenever kReportInterval bytes have passed
// since the last report. Every report is made on the thread that calls
// these functions. Once the callback returns false the call is cancelled:
// that report and every later one return false without calling it again.
// With no callback, nothing is reported and nothing is cancelled. An
// entry's last report comes before the entry is kept (its file put in
// place, its record kept in the archive), so that a cancel there leaves
// nothing of it, as a cancel anywhere else in the entry does.
//
// The callback can neither corrupt the call nor escape it midway. While it
// runs, the reporting object's own calls are refused (see CallbackRun). An
// exception it throws is caught and taken as a cancel at that report; the
// call, once it has stopped as a cancel stops it, passes it on to its caller
// unchanged with rethrowCallbackException.
class ProgressReporter {
public:
    static constexpr std::uint64_t kReportInterval = std::uint64_t{4} << 20;

    // The object whose call reports: its member that points to the
    // callback's run (see CallbackRun), and its LastError.
    struct Object {
        CallbackRun** running;
        Error* lastError;
    };

    ProgressReporter(const ProgressCallback& callback, std::uint64_t bytesTotal, std::uint64_t entriesTotal,
                     Object object);
    ProgressReporter(const ProgressReporter&) = delete;
    ProgressReporter& operator=(const ProgressReporter&) = delete;

    bool active() const { return callback_ != nullptr && *callback_; }
    bool cancelled() const { return cancelled_; }

    bool startEntry(const orvel_ustring& name);
    // count more bytes of the current entry; false once cancelled.
    bool addBytes(std::uint64_t count);
    // How many bytes addBytes takes before it reports: a writer that hands
    // its data over in pieces no larger than this reports every
    // kReportInterval bytes exactly.
    std::uint64_t bytesUntilReport() const { return kReportInterval - (progress_.bytesDone - reportedAt_); }
    bool endEntry();

    // For a count of bytes, or of entries, only learnt as the work goes.
    void addToTotals(std::uint64_t bytes, std::uint64_t entries);

    // Throws what the callback threw, if it did; the call's last step.
    void rethrowCallbackException() const;

private:
    bool report();
    bool call() noexcept;

    const ProgressCallback* callback_;
    Object object_;
    std::exception_ptr thrown_;
    Progress progress_;
    std::uint64_t reportedAt_ = 0;  // bytesDone at the last report
    bool cancelled_ = false;
};

}  // namespace detail
}  // namespace zip
}  // namespace orvel
