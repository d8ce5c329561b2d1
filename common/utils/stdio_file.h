#pragma once

// Internal to Lumbrel and Kestova: not installed.

#include <cstdio>
#include <memory>

namespace orvel {
namespace utils {

struct StdioFileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// Owns a FILE*; closes it when it goes out of scope. Where the result of
// fclose matters, call closeFile() instead and look at its result.
using StdioFile = std::unique_ptr<std::FILE, StdioFileCloser>;

// Closes the file now; true when fclose succeeded.
inline bool closeFile(StdioFile& file) noexcept
{
    return std::fclose(file.release()) == 0;
}

}  // namespace utils
}  // namespace orvel
