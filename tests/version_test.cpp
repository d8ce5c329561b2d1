// The version symbols: exact bytes, since tools read the text from the
// binary, and the number as a double.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <zip/version.h>

namespace {

TEST(VersionSymbols, StringHoldsTheExactText)
{
    const char expected[] = "@(#)PROGRAM:Kestova  PROJECT:kestova-19.3.252\n";
    // sizeof includes the terminating zero, which must be there too.
    EXPECT_EQ(std::memcmp(KestovaVersionString, expected, sizeof expected), 0)
        << reinterpret_cast<const char*>(KestovaVersionString);
}

TEST(VersionSymbols, NumberIsMajorDotMinor)
{
    EXPECT_EQ(KestovaVersionNumber, 19.3);
}

}  // namespace
