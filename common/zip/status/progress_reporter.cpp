/*
 * Keeps a call's running counts and decides when the callback hears of them. Starting an entry,
 * adding bytes and ending an entry lead to report(), which moves the report mark and turns a false
 * return or an exception into the lasting cancelled_ flag. The exception waits in thrown_ until
 * rethrowCallbackException() is called.
 */
#include <zip/status/progress_reporter.h>

#include <zip/status/callback_run.h>

namespace orvel {
namespace zip {
namespace detail {

ProgressReporter::ProgressReporter(const ProgressCallback& callback, std::uint64_t bytesTotal,
                                   std::uint64_t entriesTotal, Object object)
    : callback_(&callback), object_(object)
{
    progress_.bytesTotal = bytesTotal;
    progress_.entriesTotal = entriesTotal;
}

bool ProgressReporter::report()
{
    if (cancelled_)
        return false;
    // Moved even without a callback: this keeps bytesUntilReport() between 1 and kReportInterval,
    // where its unsigned subtraction would otherwise wrap.
    reportedAt_ = progress_.bytesDone;
    if (!active())
        return true;
    cancelled_ = !call();
    return !cancelled_;
}

bool ProgressReporter::call() noexcept
{
    const CallbackRun run(object_.running, object_.lastError);
    try {
        return (*callback_)(progress_);
    } catch (...) {
        thrown_ = std::current_exception();
        return false;
    }
}

bool ProgressReporter::startEntry(const orvel_ustring& name)
{
    if (cancelled_)
        return false;
    // Without a callback the name is not copied, as no report would carry it.
    if (!active())
        return true;
    progress_.current = name;
    return report();
}

bool ProgressReporter::addBytes(std::uint64_t count)
{
    if (cancelled_)
        return false;
    progress_.bytesDone += count;
    if (progress_.bytesDone - reportedAt_ < kReportInterval)
        return true;
    return report();
}

bool ProgressReporter::endEntry()
{
    if (cancelled_)
        return false;
    ++progress_.entriesDone;
    return report();
}

void ProgressReporter::addToTotals(std::uint64_t bytes, std::uint64_t entries)
{
    progress_.bytesTotal += bytes;
    progress_.entriesTotal += entries;
}

void ProgressReporter::rethrowCallbackException() const
{
    if (thrown_)
        std::rethrow_exception(thrown_);
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
