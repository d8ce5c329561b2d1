#pragma once

// What a long command reports to and listens to: the progress bar, and
// Ctrl-C, which the progress callback turns into a cancel.

#include <zip/zip.h>

#include "interrupt.h"
#include "progress_bar.h"

namespace kestova {

class CommandProgress {
public:
    // The bar is drawn when standard error is a terminal, or when forced.
    explicit CommandProgress(bool forceBar);

    // The callback for the library: draws the bar, and returns false once
    // Ctrl-C was pressed. It refers to this object, which must outlive it.
    orvel::zip::ProgressCallback callback();

    // True once Ctrl-C was pressed: also checked between calls, so that a
    // call that reports no progress is cancelled after it returns.
    bool cancelRequested() const { return interrupt_.requested(); }

    // Ends the bar's line before anything else is printed.
    void finish() { bar_.finish(); }

private:
    InterruptCatcher interrupt_;
    ProgressBar bar_;
};

}  // namespace kestova
