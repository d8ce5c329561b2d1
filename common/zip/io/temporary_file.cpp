// New files beside the files they are to replace.
#include <zip/io/temporary_file.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace orvel {
namespace zip {
namespace detail {

namespace {

// Tries before a folder full of taken names is given up on.
constexpr int kNameAttempts = 100;

// Six characters from a mix of the process, the clock, the attempt and an
// address. The names need not be hard to guess: O_EXCL turns a name that
// is taken into another try, never a shared file.
std::string candidateName(int attempt)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t mix = static_cast<std::uint64_t>(::getpid()) << 32;
    mix ^= static_cast<std::uint64_t>(now.tv_sec) * 1000000007u + static_cast<std::uint64_t>(now.tv_nsec);
    mix ^= static_cast<std::uint64_t>(attempt) * 0x9E3779B97F4A7C15u;
    mix ^= reinterpret_cast<std::uintptr_t>(&mix);
    // splitmix64's finaliser spreads every input bit over the name.
    mix += 0x9E3779B97F4A7C15u;
    mix = (mix ^ (mix >> 30)) * 0xBF58476D1CE4E5B9u;
    mix = (mix ^ (mix >> 27)) * 0x94D049BB133111EBu;
    mix ^= mix >> 31;
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = ".kestova-";
    for (int i = 0; i < 6; ++i) {
        name += kAlphabet[mix % 62];
        mix /= 62;
    }
    return name;
}

}  // namespace

Descriptor createTemporaryIn(int folder, std::string* temporaryName, mode_t mode)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = candidateName(attempt);
        // Readable too, so that the file can be mapped for writing.
        Descriptor descriptor(
            ::openat(folder, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (descriptor) {
            // A move cannot throw, so the new file is never left unrecorded.
            *temporaryName = std::move(candidate);
            return descriptor;
        }
        if (errno != EEXIST)
            return Descriptor();
    }
    return Descriptor();
}

}  // namespace detail
}  // namespace zip
}  // namespace orvel
