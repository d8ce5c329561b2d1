#pragma once

// System calls refused for the rest of a process's life, for a child of
// runInChild: a seccomp filter cannot be taken off again.

namespace kestova_test {

// Makes every later fallocate of the calling process fail with
// EOPNOTSUPP, as on a file system that cannot reserve space (FAT, NFS
// before version 4.2). False when the filter cannot be installed.
bool refuseFallocate();

}  // namespace kestova_test
