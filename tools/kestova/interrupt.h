#pragma once

// Ctrl-C as a request to cancel: while an InterruptCatcher lives, SIGINT
// only sets a flag, which the progress callback reads to stop the work
// cleanly. A second Ctrl-C kills the process as usual.

#include <csignal>

namespace kestova {

class InterruptCatcher {
public:
    InterruptCatcher();
    // Puts back the handler that was there before.
    ~InterruptCatcher();

    InterruptCatcher(const InterruptCatcher&) = delete;
    InterruptCatcher& operator=(const InterruptCatcher&) = delete;

    // True once SIGINT arrived.
    bool requested() const;

private:
    struct sigaction previous_ = {};
};

}  // namespace kestova
