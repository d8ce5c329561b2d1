#pragma once

// Runs a probe of the calling test program again under strace, with one
// system call made to fail, so that a test sees what a failed stat, seek,
// read or write leaves.

#include <string>

namespace kestova_test {

// The calls to make fail, as strace names them ("newfstatat", "pread64").
struct FailedCall {
    std::string syscalls;
    int error = 0;  // the errno they fail with
    // Only calls naming this path, or a descriptor open on it, are counted
    // (strace -P); empty: every call of those names.
    std::string path;
};

// Runs the disabled case probe ("Suite.DISABLED_Name") of this program in a
// new process under strace, with the nth matching call (from 1) failing in
// each of its threads, and KESTOVA_FAULT_DIR set to folder. True when a
// call was made to fail; false when the probe made fewer than nth.
bool runProbeWithFailedCall(const std::string& probe, const FailedCall& call, unsigned nth,
                            const std::string& folder);

}  // namespace kestova_test
