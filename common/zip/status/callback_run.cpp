/*
 * Links a run into the object's member while the callback runs; at its end the previous pointer
 * returns, and after a refusal the saved LastError too.
 */
#include <zip/status/callback_run.h>

#include <zip/status/failure.h>

namespace orvel {
namespace zip {
namespace detail {

CallbackRun::CallbackRun(CallbackRun** running, Error* lastError) noexcept
    : running_(running), previous_(*running), lastError_(lastError)
{
    *running_ = this;
}

CallbackRun::~CallbackRun()
{
    if (refused_)
        setError(lastError_, runningCallsError_);
    *running_ = previous_;
}

void CallbackRun::refuse() noexcept
{
    // Only the first refusal saves LastError, since by a second one it already holds
    // CallInProgress.
    if (!refused_)
        setError(&runningCallsError_, *lastError_);
    refused_ = true;
    setError(lastError_, ErrorCode::CallInProgress);
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
