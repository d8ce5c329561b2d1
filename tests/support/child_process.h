#pragma once

// Runs a piece of a test in a forked child, so that it can change what the
// process may do (file-size limit, privileges) without affecting the rest.

#include <cstdint>
#include <functional>

namespace kestova_test {

struct ChildLimits {
    // Largest file the child may write (RLIMIT_FSIZE); 0 for no limit.
    // SIGXFSZ is ignored, so writes past it fail with EFBIG.
    std::uint64_t fileSizeLimit = 0;
    // When running as root, switch to the unprivileged user 65534 first, so
    // that permission bits are enforced.
    bool dropPrivileges = false;
};

// Caps the address space of the calling process (a child of runInChild)
// room bytes above what it has mapped now, so that a larger allocation
// fails; false when that cannot be done.
bool capAddressSpaceAbove(std::uint64_t room);

// Runs body in a child process and returns its result (0..255), or -1 when
// the child did not exit normally.
int runInChild(const ChildLimits& limits, const std::function<int()>& body);

}  // namespace kestova_test
