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

// One entry made from memory, as AddBufferToZip makes it: dated 1980-01-01,
// the whole buffer in one zipWriteInFileInZip call, deflate level as given.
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

// Extracts the one entry named entryName (unzLocateFile, exact case) under
// destination, as floorUnzip does.
bool floorExtractOne(const std::string& archive, const std::string& entryName,
                     const std::string& destination);

// Reads the entry named entryName into buffer, sized from its stored size,
// with one unzReadCurrentFile call.
bool floorExtractToBuffer(const std::string& archive, const std::string& entryName,
                          std::vector<unsigned char>* buffer);

// One inflate of a gzip member into out, which already has the decoded size.
bool floorGunzip(const unsigned char* member, std::size_t length, std::vector<unsigned char>* out);

// The regular files below root, depth first, in directory order.
std::vector<std::string> listFiles(const std::string& root);

}  // namespace kestova_bench
