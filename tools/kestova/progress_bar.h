#pragma once

// The progress bar on standard error: bytes done of the total, the rate and
// the time left, redrawn in place at most ten times a second.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include <zip/zip.h>

namespace kestova {

class ProgressBar {
public:
    // A disabled bar draws nothing: the output is no terminal and no one
    // asked for the bar.
    ProgressBar(std::FILE* output, bool enabled);
    // Ends the bar's line, so that what is printed next starts on its own.
    ~ProgressBar() { finish(); }

    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Draws progress unless the last drawing is under a tenth of a second old.
    void show(const orvel::zip::Progress& progress);
    // Draws the last state seen and ends the line; later calls do nothing
    // until show draws again.
    void finish();

private:
    using Clock = std::chrono::steady_clock;

    void draw(const orvel::zip::Progress& progress);

    std::FILE* output_;
    bool enabled_;
    bool drawn_ = false;
    Clock::time_point started_;
    Clock::time_point lastDrawn_;
    orvel::zip::Progress last_;
};

// "0 B", "512 B", "1.5 KiB", "12.0 MiB", ...
std::string formatBytes(std::uint64_t bytes);
// "0:07", "12:30", "1:02:03".
std::string formatDuration(std::uint64_t seconds);

}  // namespace kestova
