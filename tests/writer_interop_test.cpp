// Independent judges: Info-ZIP's unzip and Python's zipfile must accept and
// read back everything the writer produces.
#include <gtest/gtest.h>

#include <string>

#include <zip/zip.h>

#include "support/test_support.h"

using namespace kestova_test;
using orvel::zip::Zipper;

namespace {

class WriterInterop : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The escape in the last of these names matters: the byte 0xE9 followed by a dot is not
        // valid UTF-8, so that entry alone takes the script's branch for create_system 3 and
        // create_version 20.
        makeFolders(dir / "tree/sub/deeper");
        writeFile(dir / "tree/text.txt", std::string(20000, 't') + "end");
        writeFile(dir / "tree/sub/random.bin", pseudoRandomBytes(100000, 5));
        writeFile(dir / "tree/sub/deeper/empty", "");
        writeFile(dir / "tree/caf\xE9.txt", "a name that is not UTF-8");

        // Names are stored relative to dir.path(), so the script finds each tree file again by
        // joining the stored name to that root. The archive lies next to tree, not in it, so
        // adding the tree does not pick it up.
        Zipper zipper(U(archive()), U(dir.path()), false);
        ASSERT_TRUE(zipper.AddFileorFolderToZip(U(dir / "tree"), true));
        const Zipper::ZipCompression levels[] = {Zipper::NoCompression, Zipper::FastCompression,
                                                 Zipper::BestCompression, Zipper::DefaultCompression};
        // The level's number makes each name distinct. NoCompression gets no exemption: the script
        // demands ZIP_DEFLATED of every entry, so its data too must be a deflate stream.
        for (auto level : levels) {
            ASSERT_TRUE(zipper.AddBufferToZip(U("buffers/level" + std::to_string(level)),
                                              pseudoRandomBytes(5000, 9, 4), level));
        }
        ASSERT_TRUE(zipper.CloseZip());
        // And an append on top.
        ASSERT_TRUE(zipper.OpenZip(U(archive()), U(""), true));
        ASSERT_TRUE(
            zipper.AddBufferToZip(U("appended.txt"), textBytes("appended"), Zipper::DefaultCompression));
        ASSERT_TRUE(zipper.CloseZip());
    }
    std::string archive() const { return dir / "out.zip"; }

    TempDir dir;
};

TEST_F(WriterInterop, InfoZipUnzipTestsEveryEntry)
{
    if (!haveProgram("unzip"))
        GTEST_SKIP() << "unzip not installed";
    std::string output;
    EXPECT_EQ(runCommand("unzip -t " + shellQuote(archive()), &output), 0) << output;
    EXPECT_NE(output.find("No errors detected"), std::string::npos) << output;
}

TEST_F(WriterInterop, PythonZipfileReadsBackTheSameBytes)
{
    if (!haveProgram("python3"))
        GTEST_SKIP() << "python3 not installed";
    // zipfile decodes a name without flag 0x800 as cp437, so encoding it to cp437 again gives back
    // the stored bytes; root is encoded too because the path is joined as bytes. A failed assert
    // ends python3 with a non-zero status.
    const std::string script = R"PY(
import sys, zipfile, os
archive, root = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(archive) as z:
    bad = z.testzip()
    assert bad is None, bad
    names = [i.orig_filename if hasattr(i, 'orig_filename') else i.filename for i in z.infolist()]
    for info in z.infolist():
        assert info.compress_type == zipfile.ZIP_DEFLATED, info
        assert info.extra == b'' and info.comment == b'', info
        # A name that is no UTF-8 is marked as made on Unix (3, version 2.0),
        # so that readers keep its bytes; the others as minizip makes them.
        plain = info.flag_bits & 0x800 or info.filename.isascii()
        made = (0, 0) if plain else (3, 20)
        assert (info.create_system, info.create_version) == made and info.extract_version == 20, info
        raw = info.filename.encode('cp437') if not info.flag_bits & 0x800 else info.filename.encode()
        if raw.startswith(b'tree/'):
            with open(os.path.join(root.encode(), raw), 'rb') as f:
                assert z.read(info) == f.read(), info.filename
    print(len(z.infolist()))
)PY";
    writeFile(dir / "check.py", script);
    std::string output;
    EXPECT_EQ(runCommand("python3 " + shellQuote(dir / "check.py") + " " + shellQuote(archive()) + " " +
                             shellQuote(dir.path()),
                         &output),
              0)
        << output;
    // Four files, four level buffers and the appended one make 9. The folders tree, sub and deeper
    // get no entries of their own, and a total of 1 would mean that the append had replaced the
    // archive.
    EXPECT_EQ(output, "9\n");
}

}  // namespace
