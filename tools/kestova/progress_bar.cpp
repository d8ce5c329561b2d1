/*
 * Turns the library's progress reports into a single terminal line that is redrawn in place. Each
 * report is remembered, but only some are drawn; finish draws the last one remembered and moves to
 * a new line. The object's clock starts at construction, and the rate and the time left are
 * computed from it. The two formatters for sizes and durations stand on their own.
 */
#include "progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "terminal_text.h"

namespace kestova {
namespace {

constexpr auto redrawInterval = std::chrono::milliseconds(100);
constexpr std::size_t barWidth = 20;

// Asked at each drawing, so a resized window is followed. When the output is no terminal, as with
// a forced bar sent to a file, 80 columns are assumed.
std::size_t terminalWidth(std::FILE* output)
{
    struct winsize size = {};
    if (ioctl(fileno(output), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

}  // namespace

std::string formatBytes(std::uint64_t bytes)
{
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // Stops at the last unit, so the index stays inside the array. 1572864 bytes are divided twice
    // and give "1.5 MiB".
    while (value >= 1024 && unit + 1 < sizeof units / sizeof units[0]) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string formatDuration(std::uint64_t seconds)
{
    char text[32];
    // 3723 seconds give "1:02:03"; below an hour the hours are left out, so 750 gives "12:30".
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                      static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned long long>(seconds / 60 % 60),
                      static_cast<unsigned long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
    return text;
}

// The last drawing is set one interval in the past, so the first report is drawn at once. This
// needs started_ to be declared before lastDrawn_, as members are initialized in that order.
ProgressBar::ProgressBar(std::FILE* output, bool enabled)
    : output_(output), enabled_(enabled), started_(Clock::now()), lastDrawn_(started_ - redrawInterval)
{
}

void ProgressBar::show(const orvel::zip::Progress& progress)
{
    if (!enabled_)
        return;
    // Stored before the time check, so that finish can draw a final report that came too soon to
    // be shown.
    last_ = progress;
    const Clock::time_point now = Clock::now();
    if (now - lastDrawn_ < redrawInterval)
        return;
    lastDrawn_ = now;
    draw(progress);
}

void ProgressBar::finish()
{
    // Covers a disabled bar, one that had no report, and the destructor's call after an explicit
    // finish: none of them prints a stray empty line.
    if (!drawn_)
        return;
    draw(last_);
    std::fputc('\n', output_);
    std::fflush(output_);
    drawn_ = false;
}

void ProgressBar::draw(const orvel::zip::Progress& progress)
{
    // The rate is the average since construction, not the current speed, so a slow start weighs on
    // the time left.
    const double elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
    const double rate = elapsed > 0 ? static_cast<double>(progress.bytesDone) / elapsed : 0;

    std::string line;
    if (progress.bytesTotal > 0) {
        // Capped at the total: a larger count would make the unsigned subtractions below wrap, for
        // the empty cells and for the bytes left. With 35 of 100 bytes done, 7 cells are filled
        // and the text says 35%; at 13 bytes a second, 5 seconds are left.
        const std::uint64_t done = std::min(progress.bytesDone, progress.bytesTotal);
        // Twenty cells: "[#######             ] ".
        const std::size_t filled = static_cast<std::size_t>(static_cast<double>(done) * barWidth /
                                                            static_cast<double>(progress.bytesTotal));
        line = "[" + std::string(filled, '#') + std::string(barWidth - filled, ' ') + "] ";
        line += formatBytes(progress.bytesDone) + " / " + formatBytes(progress.bytesTotal);
        line += "  " +
                std::to_string(static_cast<int>(static_cast<double>(done) * 100 /
                                                static_cast<double>(progress.bytesTotal))) +
                "%";
        // No time left is shown at a rate of zero, which would be a division by zero.
        if (rate > 0)
            line += "  " +
                    formatDuration(
                        static_cast<std::uint64_t>(static_cast<double>(progress.bytesTotal - done) / rate)) +
                    " left";
    } else {
        // With no total there is nothing to measure against, so only the bytes done are shown,
        // with neither bar nor percentage.
        line = formatBytes(progress.bytesDone);
    }
    line += "  " + formatBytes(static_cast<std::uint64_t>(rate)) + "/s";
    if (progress.entriesTotal > 0)
        line += "  " + std::to_string(progress.entriesDone) + "/" + std::to_string(progress.entriesTotal) +
                " entries";
    if (!progress.current.empty())
        line += "  " + escapedForTerminal(progress.current.utf8());

    // One line, never wrapped: a wrapped line could not be redrawn in place.
    const std::size_t width = terminalWidth(output_);
    // At most width - 1 bytes are kept: 79 on 80 columns. Length is counted in bytes, so a name
    // with multi-byte characters may be cut earlier than the screen requires.
    if (line.size() >= width) {
        std::size_t end = width - 1;
        // Never half a character of the name: back off UTF-8 continuation bytes.
        while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
            --end;
        line.resize(end);
    }
    // "\r" returns to the start of the line, "\033[K" clears what a longer
    // line left behind.
    std::fprintf(output_, "\r%s\033[K", line.c_str());
    std::fflush(output_);
    drawn_ = true;
}

}  // namespace kestova
