#pragma once

// Process-wide settings that a test changes for its own length only.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestova_test {

// Sets the file-creation mask; restores the old one when it goes.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

// Sets the TZ variable (a POSIX rule needs no time-zone files); restores the
// old value when it goes.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        const char* previous = std::getenv("TZ");
        hadPrevious_ = previous != nullptr;
        if (hadPrevious_)
            previous_ = previous;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        if (hadPrevious_)
            ::setenv("TZ", previous_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool hadPrevious_ = false;
    std::string previous_;
};

// Makes path the current folder; goes back when it goes.
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const std::string& path)
    {
        std::vector<char> buffer(4096);
        if (::getcwd(buffer.data(), buffer.size()) == nullptr)
            throw std::runtime_error("getcwd failed");
        previous_ = buffer.data();
        if (::chdir(path.c_str()) != 0)
            throw std::runtime_error("cannot enter " + path);
    }
    ~ScopedCurrentFolder()
    {
        if (::chdir(previous_.c_str()) != 0) {
            // Nothing sensible to do in a destructor; later tests will notice.
        }
    }
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

private:
    std::string previous_;
};

}  // namespace kestova_test

#include <cstdio>
#include <utility>

#include <gtest/gtest.h>

namespace kestova_test {

// What action printed on standard output. C stdio buffers are flushed before
// the capture ends, so printf output is not lost.
template <typename Action>
std::string capturedStdout(Action&& action)
{
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    std::forward<Action>(action)();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

}  // namespace kestova_test
