#pragma once

// The floor: minizip and zlib called directly with the library's own
// settings, so that the benchmarks show what the library adds on top.

#include <string>
#include <vector>

namespace kestova_bench {

// Archives files (entry names relative to baseFolder, which ends with "/")
// with zipOpenNewFileInZip3 at level -1, local modification times, and
// 32 KiB reads.
bool floorZip(const std::vector<std::string>& files, const std::string& baseFolder,
              const std::string& archive);

// One entry made from memory, as AddBufferToZip makes it: no date, the
// whole buffer in one zipWriteInFileInZip call, deflate level as given.
struct FloorBuffer {
    std::string name;
    std::vector<unsigned char> data;
    int level;
};

// Archives the buffers, in order, with zipOpenNewFileInZip3.
bool floorZipBuffers(const std::vector<FloorBuffer>& entries, const std::string& archive);

// Extracts every entry under destination: parent folders created, data read
// in 8 KiB unzReadCurrentFile chunks and written with fwrite.
bool floorUnzip(const std::string& archive, const std::string& destination);

}  // namespace kestova_bench
