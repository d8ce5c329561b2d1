#pragma once

// The commands of the kestova tool, one file each. Each takes its parsed
// options and returns the process's exit status (see exit_codes.h).

#include <string>
#include <vector>

namespace kestova {

struct ZipOptions {
    std::string archive;  // "-": standard output
    std::vector<std::string> paths;
    bool append = false;
    bool forceProgress = false;
};
int runZip(const ZipOptions& options);

struct UnzipOptions {
    std::string archive;
    std::vector<std::string> entries;  // empty: all of them
    std::string destination = ".";
    bool forceProgress = false;
};
int runUnzip(const UnzipOptions& options);

struct ListOptions {
    std::string archive;
};
int runList(const ListOptions& options);

struct TestOptions {
    std::string archive;
};
int runTest(const TestOptions& options);

struct GunzipOptions {
    std::string source;  // "-": standard input
    std::string output;  // empty: the source without ".gz" (standard output for "-"); "-": standard output
    bool forceProgress = false;
};
int runGunzip(const GunzipOptions& options);

}  // namespace kestova
