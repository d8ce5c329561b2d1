// zip.h promises that separate objects may be used on separate threads at
// once. These tests run Zippers, UnZippers, ExtractGzippedBuffer and
// CalculateCrc32 on several threads together, each thread on an archive and
// data of its own, and check every round trip. Under ThreadSanitizer
// (scripts/test.sh --tsan) any state the library shares between objects
// shows as a race; in any build, bytes of one thread's data in another's
// archive show as a failed round trip.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <zip/zip.h>

#include "support/file_tree.h"
#include "support/test_support.h"
#include "support/zlib_control.h"

using namespace kestova_test;
using orvel::zip::UnZipper;
using orvel::zip::Zipper;

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 3;

// What one thread does in one round, in a folder of its own; returns the
// first thing that went wrong, or "" when every round trip held.
std::string oneRound(int thread, int round, const std::string& folder)
{
    const std::uint32_t seed = static_cast<std::uint32_t>(thread * 100 + round);
    const std::string tag = "thread " + std::to_string(thread) + " round " + std::to_string(round);
    // Buffers of this thread alone: text that deflates well, bytes that do
    // not, an empty one, and (outside valgrind, where it would crawl) one
    // past the whole-entry limit, which is streamed through zlib.
    std::vector<std::pair<std::string, Bytes>> buffers = {
        {"text.txt", textBytes(std::string(2000, static_cast<char>('a' + thread)) + tag)},
        {"random.bin", pseudoRandomBytes(300 * 1024 + static_cast<std::size_t>(thread), seed)},
        {"empty", {}},
    };
    if (!underValgrind())
        buffers.push_back({"large.bin", pseudoRandomBytes(8 * 1024 * 1024 + 4096, seed, 16)});

    // A small tree on disk, archived through the file functions. mkdir
    // itself, not a shell: no process is forked from the threads.
    const std::string tree = folder + "/src/tree";
    for (const std::string& made : {folder, folder + "/src", tree, tree + "/sub"}) {
        if (::mkdir(made.c_str(), 0700) != 0)
            return tag + ": cannot make " + made;
    }
    const Bytes fileA = textBytes("file a of " + tag);
    const Bytes fileB = pseudoRandomBytes(50000, seed + 1);
    writeFile(tree + "/a.txt", fileA);
    writeFile(tree + "/sub/b.bin", fileB);

    const std::string archive = folder + "/out.zip";
    {
        Zipper zipper(U(archive), U(folder + "/src"), false);
        if (!zipper.IsOpen())
            return tag + ": the archive did not open";
        const auto level = static_cast<Zipper::ZipCompression>((thread + round) % 4);
        for (const auto& [name, data] : buffers) {
            if (!zipper.AddBufferToZip(U(name), data, level))
                return tag + ": AddBufferToZip " + name;
        }
        if (!zipper.AddFileorFolderToZip(U(tree), true))
            return tag + ": AddFileorFolderToZip";
        if (!zipper.CloseZip())
            return tag + ": CloseZip";
    }

    // Each buffer back through a lookup, one of them through a stream.
    {
        UnZipper reader(U(archive), U(folder + "/lookups"));
        for (const auto& [name, data] : buffers) {
            Bytes back;
            if (!reader.ExtractFileToBuffer(U(name), &back) || back != data)
                return tag + ": ExtractFileToBuffer " + name;
        }
        std::ostringstream stream;
        const Bytes& text = buffers[0].second;
        if (!reader.ExtractFileToOStream(U("text.txt"), &stream) ||
            stream.str() != std::string(text.begin(), text.end()))
            return tag + ": ExtractFileToOStream";
    }

    // The whole archive onto disk.
    const std::string restored = folder + "/restored";
    const int expectedCount = static_cast<int>(buffers.size()) + 2;
    if (UnZipper::UnZip(U(archive), U(restored)) != expectedCount)
        return tag + ": UnZip did not give " + std::to_string(expectedCount) + " entries";
    if (readFile(restored + "/tree/a.txt") != fileA || readFile(restored + "/tree/sub/b.bin") != fileB)
        return tag + ": the tree did not come back";
    for (const auto& [name, data] : buffers) {
        if (readFile(restored + "/" + name) != data)
            return tag + ": " + name + " did not come back";
    }

    // Gzip in memory and the CRC-32, chained over uneven pieces.
    const Bytes& random = buffers[1].second;
    const Bytes packed = gzipMember(random);
    Bytes inflated;
    if (packed.empty() || !orvel::zip::ExtractGzippedBuffer(packed.data(), packed.size(), &inflated) ||
        inflated != random)
        return tag + ": ExtractGzippedBuffer";
    unsigned long crc = 0;
    for (std::size_t at = 0; at < random.size();) {
        const std::size_t piece = std::min<std::size_t>(random.size() - at, 1000 + 37 * at % 5000);
        crc = orvel::zip::CalculateCrc32(crc, random.data() + at, static_cast<int>(piece));
        at += piece;
    }
    if (crc != crcOf(random))
        return tag + ": CalculateCrc32";
    return "";
}

// Every thread waits at the gate, so that all of them start together.
TEST(Threads, SeparateObjectsOnSeparateThreads)
{
    std::promise<void> gate;
    const std::shared_future<void> opened = gate.get_future().share();
    std::vector<TempDir> folders(kThreads);
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&, thread] {
            opened.wait();
            try {
                for (int round = 0; round < kRounds && failures[thread].empty(); ++round) {
                    const std::string folder = folders[thread] / ("round" + std::to_string(round));
                    failures[thread] = oneRound(thread, round, folder);
                }
            } catch (const std::exception& error) {
                // readFile throws for a file that is missing.
                failures[thread] = error.what();
            }
        });
    }
    gate.set_value();
    for (std::thread& thread : threads)
        thread.join();
    for (int thread = 0; thread < kThreads; ++thread)
        EXPECT_EQ(failures[thread], "") << "thread " << thread;
}

}  // namespace
