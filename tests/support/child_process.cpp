/*
 * Runs a function in a forked child under limits set there alone, and carries its result back as
 * the child's exit status.
 */
#include "support/child_process.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace kestova_test {

bool capAddressSpaceAbove(std::uint64_t room)
{
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    if (pages <= 0)
        return false;
    // statm's first field counts pages: 1000 pages of 4096 bytes with room 1048576 give a cap of
    // 5144576 bytes.
    const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + room;
    const rlimit limit{cap, cap};
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

int runInChild(const ChildLimits& limits, const std::function<int()>& body)
{
    // Output still buffered at the fork would be copied into the child and written twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (limits.dropPrivileges && ::geteuid() == 0) {
            // The group changes first, because after setuid the process may no longer change it.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(254);
        }
        if (limits.fileSizeLimit != 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{limits.fileSizeLimit, limits.fileSizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(253);
        }
        const int result = body();
        // _exit does not flush stdio, so the body's output is flushed here.
        std::fflush(nullptr);
        ::_exit(result & 0xFF);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kestova_test
