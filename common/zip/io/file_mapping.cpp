// Mappings of parts of files.
#include <zip/io/file_mapping.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace orvel {
namespace zip {
namespace detail {

FileMapping::FileMapping(FileMapping&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0))
{
}

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept
{
    if (this != &other) {
        reset();
        base_ = std::exchange(other.base_, nullptr);
        length_ = std::exchange(other.length_, 0);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

bool FileMapping::mapForReading(int descriptor, std::uint64_t offset, std::uint64_t count)
{
    return map(descriptor, offset, count, false);
}

bool FileMapping::mapForWriting(int descriptor, std::uint64_t count)
{
    return map(descriptor, 0, count, true);
}

bool FileMapping::map(int descriptor, std::uint64_t offset, std::uint64_t count, bool writable)
{
    reset();
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (count == 0 || pageSize <= 0 || offset > UINT64_MAX - count)
        return false;
    // The file's size now, right before the mapping: a page of the mapping
    // past the end faults (SIGBUS) when touched. A file cut short after
    // this check still can; the callers map files that nobody is meant to
    // change meanwhile, and take that risk as any program that maps files.
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 ||
        offset + count > static_cast<std::uint64_t>(status.st_size))
        return false;
    const auto page = static_cast<std::uint64_t>(pageSize);
    const std::uint64_t start = offset / page * page;
    const std::uint64_t lead = offset - start;
    if (count > SIZE_MAX - lead)
        return false;
    const std::size_t length = static_cast<std::size_t>(lead + count);
    const int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    void* base = ::mmap(nullptr, length, protection, MAP_SHARED, descriptor, static_cast<off_t>(start));
    if (base == MAP_FAILED)
        return false;
    // Read once from start to end: the kernel reads ahead further.
    (void)::madvise(base, length, MADV_SEQUENTIAL);
    base_ = base;
    length_ = length;
    data_ = static_cast<unsigned char*>(base) + lead;
    size_ = static_cast<std::size_t>(count);
    return true;
}

void FileMapping::reset() noexcept
{
    if (base_ != nullptr)
        ::munmap(base_, length_);
    base_ = nullptr;
    length_ = 0;
    data_ = nullptr;
    size_ = 0;
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
