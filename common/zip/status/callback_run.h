#pragma once

#include <zip/zip.h>

namespace orvel {
namespace zip {
namespace detail {

// One run of an object's progress callback, for as long as the callback
// runs. The object points to it from a member of its own, so that its calls
// made from inside the callback are refused before they touch anything
// (ErrorCode::CallInProgress). What such a refusal puts in the object's
// LastError is for the callback to read; when the callback returns, or
// throws, LastError is put back to what the running call had left there,
// so that the call goes on as if nothing had been tried.
class CallbackRun {
public:
    CallbackRun(CallbackRun** running, Error* lastError) noexcept;
    ~CallbackRun();
    CallbackRun(const CallbackRun&) = delete;
    CallbackRun& operator=(const CallbackRun&) = delete;

    // Refuses a call made while this run lasts: LastError CallInProgress.
    void refuse() noexcept;

private:
    CallbackRun** running_;
    CallbackRun* previous_;
    Error* lastError_;
    Error runningCallsError_;  // LastError as the running call left it
    bool refused_ = false;
};

// True, with the refusal in LastError, for a call made from inside the
// object's own callback (running being the object's member); false, with
// nothing touched, for any other call.
inline bool refusedInsideCallback(CallbackRun* running) noexcept
{
    if (running == nullptr)
        return false;
    running->refuse();
    return true;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
