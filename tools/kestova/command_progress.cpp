/*
 * Joins the interrupt flag and the progress bar in one callback, which the library calls as it
 * works.
 */
#include "command_progress.h"

#include <unistd.h>

#include <cstdio>

namespace kestova {

CommandProgress::CommandProgress(bool forceBar) : bar_(stderr, forceBar || isatty(STDERR_FILENO) == 1) {}

orvel::zip::ProgressCallback CommandProgress::callback()
{
    return [this](const orvel::zip::Progress& progress) {
        // The flag is tested before drawing, so a cancelled call leaves the bar at its last state.
        if (interrupt_.requested())
            return false;
        bar_.show(progress);
        return true;
    };
}

}  // namespace kestova
