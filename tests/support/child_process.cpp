/*
 * Forks a child, applies the limits there, runs the body and brings its result back to the parent
 * through the exit status.
 */
#include "support/child_process.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace kestova_test {

int runInChild(const ChildLimits& limits, const std::function<int()>& body)
{
    // Output still buffered here would be copied by the fork and could appear twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (limits.dropPrivileges && ::geteuid() == 0) {
            // The group goes first, since setgid would be refused once setuid has given up root.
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
        // _exit skips stdio's own flush, so the body's output is written out first.
        std::fflush(nullptr);
        ::_exit(result & 0xFF);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kestova_test
