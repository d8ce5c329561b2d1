// A probe run under strace with one system call failing.
#include "support/failed_call.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace kestova_test {

namespace {

// The test program's own file, also under valgrind, which answers for it.
std::string thisProgram()
{
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

bool runProbeWithFailedCall(const std::string& probe, const FailedCall& call, unsigned nth,
                            const std::string& folder)
{
    const std::string log = folder + "/.strace.log";
    const std::string inject =
        call.syscalls + ":error=" + ::strerrorname_np(call.error) + ":when=" + std::to_string(nth);
    // The sanitizers' leak check cannot run under a tracer.
    std::string command = "ASAN_OPTIONS=detect_leaks=0 KESTOVA_FAULT_DIR=" + shellQuote(folder) +
                          " strace -f -qq -o " + shellQuote(log) + " -e trace=" + call.syscalls +
                          " -e inject=" + inject;
    if (!call.path.empty())
        command += " -P " + shellQuote(call.path);
    command += " " + shellQuote(thisProgram()) + " --gtest_also_run_disabled_tests --gtest_filter=" + probe +
               " >/dev/null 2>&1";
    const int status = runCommand(command);
    EXPECT_NE(status, 127) << "strace could not run: " << command;
    std::string injected;
    runCommand("grep -c INJECTED " + shellQuote(log), &injected);
    std::remove(log.c_str());
    return std::atoi(injected.c_str()) > 0;
}

}  // namespace kestova_test
