// Out of memory: std::bad_alloc passes through from the library's own
// strings and containers (zip.h), and must leave nothing behind. Each test
// fails the library's first allocation, then its second, and so on until
// the call succeeds; after every failure the process holds the same open
// descriptors as before, and (under the sanitizers) no memory is lost and
// no thread is left running. Not run under valgrind, whose memcheck puts
// its own operator new in place of this program's.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include <zip/zip.h>

#include "support/test_support.h"

using namespace kestova_test;
using orvel::zip::UnZipper;
using orvel::zip::Zipper;

namespace {

// Allocations through operator new fail once this many more have been made;
// negative: none fails. Atomic: worker threads of the library allocate too.
std::atomic<long> allocationsBeforeFailure{-1};

void* allocate(std::size_t size)
{
    long left = allocationsBeforeFailure.load();
    while (left >= 0) {
        if (left == 0)
            throw std::bad_alloc();
        if (allocationsBeforeFailure.compare_exchange_weak(left, left - 1))
            break;
    }
    if (void* memory = std::malloc(size != 0 ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void* allocateOrNull(std::size_t size) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

// Every form the library and the tests use, so that none comes from
// elsewhere (a sanitizer's runtime defines them all in one place).
void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size);
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

namespace {

int openDescriptors()
{
    int count = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (::readdir(folder) != nullptr)
            ++count;
        ::closedir(folder);
    }
    return count;
}

// Runs call with its nth allocation failing, for n = 0, 1, ... until it
// completes and succeeds (a failed allocation that does not throw may make
// it fail); returns how many runs that took.
long failEachAllocationInTurn(const std::function<bool()>& call)
{
    for (long failing = 0; failing < 100000; ++failing) {
        const int before = openDescriptors();
        bool threw = false;
        bool succeeded = false;
        allocationsBeforeFailure = failing;
        try {
            succeeded = call();
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        allocationsBeforeFailure = -1;
        EXPECT_EQ(openDescriptors(), before) << "allocation " << failing << " failed";
        if (!threw && succeeded)
            return failing;
    }
    ADD_FAILURE() << "the call never completed";
    return 0;
}

class OutOfMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeFolders(dir / "tree/sub");
        writeFile(dir / "tree/a.txt", "first file");
        writeFile(dir / "tree/sub/b.bin", pseudoRandomBytes(40000, 3));
        writeFile(dir / "tree/sub/c.txt", std::string(5000, 'c'));
    }

    TempDir dir;
};

TEST_F(OutOfMemoryTest, ArchivingATreeLeavesNothingOpen)
{
    const long failures = failEachAllocationInTurn(
        [&] { return Zipper::FileorFolder(U(dir / "tree"), U(dir.path()), false, true); });
    EXPECT_GT(failures, 0);
    UnZipper reader(U(dir / "tree.zip"), U(dir / "check"));
    EXPECT_EQ(reader.Extract(), 3);
}

TEST_F(OutOfMemoryTest, OpeningAndExtractingLeavesNothingOpen)
{
    ASSERT_TRUE(Zipper::FileorFolder(U(dir / "tree"), U(dir.path()), false, true));
    const long failures = failEachAllocationInTurn([&] {
        UnZipper reader(U(dir / "tree.zip"), U(dir / "out"));
        return reader.Extract() == 3;
    });
    EXPECT_GT(failures, 0);
    EXPECT_EQ(readFile(dir / "out/tree/sub/c.txt"), textBytes(std::string(5000, 'c')));
}

}  // namespace
