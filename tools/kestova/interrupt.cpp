#include "interrupt.h"

namespace kestova {
namespace {

// A signal handler can reach nothing but a flag at file scope, and may only
// store to a volatile sig_atomic_t.
volatile std::sig_atomic_t interruptRequested = 0;

void onInterrupt(int)
{
    interruptRequested = 1;
}

}  // namespace

InterruptCatcher::InterruptCatcher()
{
    interruptRequested = 0;
    // A SIGINT that the parent ignores (a background job of a script, under
    // nohup) stays ignored, as it does for other programs.
    sigaction(SIGINT, nullptr, &previous_);
    if (previous_.sa_handler == SIG_IGN)
        return;
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // Restarted calls keep a read or write from failing half-way with EINTR;
    // the handler resets itself, so that a second Ctrl-C ends the process.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, &previous_);
}

InterruptCatcher::~InterruptCatcher()
{
    sigaction(SIGINT, &previous_, nullptr);
}

bool InterruptCatcher::requested() const
{
    return interruptRequested != 0;
}

}  // namespace kestova
