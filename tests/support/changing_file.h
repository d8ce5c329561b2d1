#pragma once

// A file whose times keep changing on a thread of its own, so that every
// reading of it sees it change.

#include <atomic>
#include <string>
#include <thread>

namespace kestova_test {

// Changes path's times about every 100 microseconds until it goes. The
// pause between changes lets the other threads run where threads take
// turns (valgrind runs one at a time, and a thread that never waits would
// keep the others from running at all).
class KeepsChanging {
public:
    explicit KeepsChanging(const std::string& path);
    ~KeepsChanging();
    KeepsChanging(const KeepsChanging&) = delete;
    KeepsChanging& operator=(const KeepsChanging&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

}  // namespace kestova_test
