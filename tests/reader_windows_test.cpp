// Entry data is inflated in windows larger than the pieces it is written
// in. When the data turns out damaged part way, the destination must hold
// exactly what reading in 8 KiB pieces from the start gives (minizip read
// directly is the control), whether the damage comes before the first
// window is full or several windows in.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <minizip/unzip.h>
#include <zlib.h>

#include <zip/zip.h>

#include "support/test_support.h"
#include "support/zip_builder.h"

using namespace kestova_test;
using orvel::zip::UnZipper;

namespace {

// A raw deflate stream of good, then a byte-aligned block header of the
// reserved type 3 (final bit set: 0x07), then some filler. Inflating it
// gives good and then fails.
Bytes deflateThenInvalidBlock(const Bytes& good)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&stream, good.size()) + 64);
    stream.next_in = const_cast<Bytef*>(good.data());
    stream.avail_in = static_cast<uInt>(good.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FULL_FLUSH);  // ends on a byte boundary
    out.resize(stream.total_out);
    deflateEnd(&stream);
    out.push_back(0x07);
    out.insert(out.end(), 64, 0x5A);
    return out;
}

// What 8 KiB unzReadCurrentFile pieces deliver before the error.
Bytes controlPieces(const std::string& archive, const std::string& name)
{
    Bytes delivered;
    unzFile unz = unzOpen(archive.c_str());
    EXPECT_NE(unz, nullptr);
    EXPECT_EQ(unzLocateFile(unz, name.c_str(), 1), UNZ_OK);
    EXPECT_EQ(unzOpenCurrentFile(unz), UNZ_OK);
    std::vector<unsigned char> piece(8192);
    int got;
    while ((got = unzReadCurrentFile(unz, piece.data(), 8192)) > 0)
        delivered.insert(delivered.end(), piece.begin(), piece.begin() + got);
    EXPECT_LT(got, 0) << "the control read the damaged entry to its end";
    unzCloseCurrentFile(unz);
    unzClose(unz);
    return delivered;
}

struct Damage {
    const char* name;
    std::size_t goodBytes;  // decoded before the damage
};

void PrintTo(const Damage& damage, std::ostream* out)
{
    *out << damage.name;
}

class WindowTest : public ::testing::TestWithParam<Damage> {};

TEST_P(WindowTest, DamagedDataDeliversWhatPiecesWould)
{
    TempDir dir;
    const Bytes good = pseudoRandomBytes(GetParam().goodBytes, 21, 40);
    const Bytes whole = pseudoRandomBytes(GetParam().goodBytes + 300000, 21, 40);
    BuiltEntry entry = deflatedEntry("damaged.txt", whole);
    entry.data = deflateThenInvalidBlock(good);
    entry.compressedSize = static_cast<std::uint32_t>(entry.data.size());
    const std::string archive = dir / "damaged.zip";
    writeFile(archive, buildZip({entry}));

    const Bytes expected = controlPieces(archive, "damaged.txt");
    // All the good pieces but the one the error arrives in.
    ASSERT_GE(expected.size() + 8192, good.size() / 8192 * 8192);

    std::ostringstream stream;
    {
        UnZipper reader(U(archive), U(dir / "out"));
        EXPECT_FALSE(reader.ExtractFileToOStream(U("damaged.txt"), &stream));
    }
    const std::string text = stream.str();
    EXPECT_TRUE(Bytes(text.begin(), text.end()) == expected)
        << "stream got " << text.size() << " bytes, pieces " << expected.size();

    {
        UnZipper reader(U(archive), U(dir / "out"));
        EXPECT_FALSE(reader.ExtractFile(U("damaged.txt")));
    }
    EXPECT_TRUE(readFile(dir / "out/damaged.txt") == expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowTest,
                         ::testing::Values(Damage{"in the first window", 100000},
                                           Damage{"several windows in", 700000},
                                           Damage{"on a window boundary", 512 * 1024}),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == ' ')
                                     c = '_';
                             return name;
                         });

}  // namespace
