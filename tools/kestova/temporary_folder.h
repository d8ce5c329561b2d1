#pragma once

// A new, empty folder under $TMPDIR (or /tmp), removed with everything in
// it when the owner goes.

#include <string>

namespace kestova {

class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();

    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // Empty when the folder could not be made.
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace kestova
