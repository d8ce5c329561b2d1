// The descriptor owner: however a descriptor is handed on (moved, moved
// over another, released, reset or closed), it is closed exactly when its
// last owner lets it go, and never while someone still holds it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

#include <zip/io/descriptor.h>

namespace {

using orvel::zip::detail::Descriptor;
using orvel::zip::detail::readUpToAt;

// F_GETFD only reads the descriptor's flags and fails on a number that is not open, so asking
// changes nothing. The kernel gives out the lowest free number again at the next open, so the
// answer is about the test's own file only while nothing else has been opened since.
bool isOpen(int descriptor)
{
    return ::fcntl(descriptor, F_GETFD) != -1;
}

// One way to pass ownership on, with what must be open after it. In each row exactly one of the
// two flags is true: a single owner comes back, and the other descriptor has to be closed by then.
struct OwnershipCase {
    std::string name;
    // Takes two owners and returns the one that is still to hold something;
    // whatever it does not return is let go on the way out.
    std::function<Descriptor(Descriptor first, Descriptor second)> handOn;
    bool firstOpen;   // while the returned owner lives
    bool secondOpen;  // likewise
};

// googletest finds this through the argument's type, so it has to stay in the namespace of
// OwnershipCase; without it a failure would print the row as raw bytes.
void PrintTo(const OwnershipCase& c, std::ostream* os)
{
    *os << c.name;
}

class Ownership : public ::testing::TestWithParam<OwnershipCase> {};

TEST_P(Ownership, ClosesEachDescriptorWhenItsLastOwnerLetsGo)
{
    const int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int second = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    {
        // The temporaries and the parameters made from them are gone at the end of this statement,
        // so just what held owns can still be open at the two checks. The inner block then ends
        // held itself, while the plain ints remain to ask about the numbers.
        const Descriptor held = GetParam().handOn(Descriptor(first), Descriptor(second));
        EXPECT_EQ(isOpen(first), GetParam().firstOpen);
        EXPECT_EQ(isOpen(second), GetParam().secondOpen);
    }
    EXPECT_FALSE(isOpen(first)) << "still open after its last owner went";
    EXPECT_FALSE(isOpen(second)) << "still open after its last owner went";
}

// Returning a by-value parameter moves it out, so the number stays open in the result. In
// "dropped" the unnamed first parameter is destroyed with its descriptor while second travels out,
// hence false, true.
INSTANTIATE_TEST_SUITE_P(Table, Ownership,
                         ::testing::Values(OwnershipCase{"dropped",
                                                         [](Descriptor, Descriptor second) { return second; },
                                                         false, true},
                                           OwnershipCase{"moved_into_a_new_owner",
                                                         [](Descriptor first, Descriptor) {
                                                             Descriptor owner(std::move(first));
                                                             // The moved-from owner has to be empty, or its
                                                             // destructor would close the number that owner now
                                                             // holds.
                                                             EXPECT_FALSE(first);
                                                             return owner;
                                                         },
                                                         true, false},
                                           OwnershipCase{"moved_over_another",
                                                         [](Descriptor first, Descriptor second) {
                                                             // The assignment has to close what second held until
                                                             // now and keep the number it takes from first.
                                                             second = std::move(first);
                                                             return second;
                                                         },
                                                         true, false},
                                           OwnershipCase{"moved_over_itself",
                                                         [](Descriptor first, Descriptor) {
                                                             Descriptor& same = first;
                                                             // An assignment that closed its old descriptor
                                                             // before looking at the source would close the very
                                                             // number it is to keep.
                                                             first = std::move(same);
                                                             return first;
                                                         },
                                                         true, false},
                                           OwnershipCase{"released_and_taken_again",
                                                         [](Descriptor first, Descriptor) {
                                                             // release gives the number up without closing it;
                                                             // until the new Descriptor takes it, nothing would
                                                             // close it.
                                                             const int released = first.release();
                                                             EXPECT_FALSE(first);
                                                             return Descriptor(released);
                                                         },
                                                         true, false},
                                           OwnershipCase{"reset_to_another",
                                                         [](Descriptor first, Descriptor second) {
                                                             // The argument is evaluated first, so second is
                                                             // empty before first closes its old number and takes
                                                             // the new one. With get() in place of release(), two
                                                             // owners would hold one number, and second would
                                                             // close it under the returned owner.
                                                             first.reset(second.release());
                                                             return first;
                                                         },
                                                         false, true},
                                           OwnershipCase{"closed_with_its_result",
                                                         [](Descriptor first, Descriptor second) {
                                                             EXPECT_TRUE(first.close());
                                                             EXPECT_FALSE(first);
                                                             EXPECT_FALSE(first.close())
                                                                 << "a second close of nothing succeeded";
                                                             return second;
                                                         },
                                                         false, true}),
                         [](const ::testing::TestParamInfo<OwnershipCase>& info) { return info.param.name; });

// Positioned reads fill what they can from the offset, are short only at
// the end of the file, and leave the file position where it was.
TEST(ReadUpToAt, ReadsFromTheOffsetAndStopsAtTheEnd)
{
    char path[] = "/tmp/kestova-descriptor-XXXXXX";
    // mkstemp writes the final name over the X's, so path is a writable array and not a string
    // literal.
    const Descriptor file(::mkstemp(path));
    ASSERT_TRUE(file);
    ::unlink(path);
    const std::string text = "0123456789";
    ASSERT_EQ(::write(file.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // The write left the position at 10. Moving it to 2, which is none of the offsets read below,
    // lets the last check notice a read that used or moved it.
    ASSERT_EQ(::lseek(file.get(), 2, SEEK_SET), 2);

    unsigned char got[16] = {};
    EXPECT_EQ(readUpToAt(file.get(), got, 4, 3), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 4), "3456");
    // From offset 7 of 10 bytes, 3 remain of the 16 asked for. Just those 3 are compared, as the
    // rest of got may hold bytes of the read before.
    EXPECT_EQ(readUpToAt(file.get(), got, sizeof got, 7), 3) << "short only at the end";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 3), "789");
    // Offset 10 is exactly the end: 0 bytes and no failure. -1 is for a read that fails, as on the
    // bad descriptor next.
    EXPECT_EQ(readUpToAt(file.get(), got, sizeof got, 10), 0);
    EXPECT_EQ(readUpToAt(-1, got, sizeof got, 0), -1);
    EXPECT_EQ(::lseek(file.get(), 0, SEEK_CUR), 2) << "the position moved";
}

}  // namespace
