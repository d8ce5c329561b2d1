// The writer's target file, given up: whether the archive was being
// created or appended to, over an old archive or where there was none,
// abandoning it (or a finish after a failed close) leaves the path exactly
// as it was before, with nothing beside it, and no lock held.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <zip/write/archive_target.h>
#include <zip/zip.h>

#include "support/file_tree.h"
#include "support/test_support.h"

namespace {

using namespace kestova_test;
using orvel::zip::Zipper;
using orvel::zip::detail::ArchiveTarget;

// Overwrites the file the target writes to, as minizip would.
bool scribble(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fputs("not the old archive", file) >= 0;
    return std::fclose(file) == 0 && written;
}

struct GiveUpCase {
    const char* name;
    bool oldArchive;
    bool append;
    std::function<void(ArchiveTarget*)> giveUp;
};

void PrintTo(const GiveUpCase& c, std::ostream* os)
{
    *os << c.name;
}

class GivingUp : public ::testing::TestWithParam<GiveUpCase> {};

TEST_P(GivingUp, LeavesThePathAsItWas)
{
    const GiveUpCase& c = GetParam();
    TempDir dir;
    const std::string archive = dir / "a.zip";
    Bytes old;
    if (c.oldArchive) {
        {
            Zipper zipper(U(archive), U(""), false);
            ASSERT_TRUE(zipper.AddBufferToZip(U("old.txt"), textBytes("old"), Zipper::DefaultCompression));
        }
        old = readFile(archive);
    }
    {
        ArchiveTarget target;
        ASSERT_TRUE(c.append ? target.append(archive) : target.create(archive));
        ASSERT_NE(target.writePath(), archive);
        ASSERT_TRUE(scribble(target.writePath()));
        c.giveUp(&target);
    }
    if (c.oldArchive) {
        EXPECT_EQ(readFile(archive), old);
        EXPECT_EQ(listTree(dir.path()), std::vector<std::string>{"a.zip"});
        // The lock went with the rest: another append can start.
        ArchiveTarget next;
        EXPECT_TRUE(next.append(archive));
    } else {
        EXPECT_EQ(listTree(dir.path()), std::vector<std::string>{});
    }
}

const auto kAbandon = [](ArchiveTarget* target) { target->abandon(); };
const auto kFailedClose = [](ArchiveTarget* target) { EXPECT_FALSE(target->finish(false)); };
const auto kDestroy = [](ArchiveTarget*) {};

INSTANTIATE_TEST_SUITE_P(Table, GivingUp,
                         ::testing::Values(GiveUpCase{"create_abandoned", false, false, kAbandon},
                                           GiveUpCase{"create_over_old_abandoned", true, false, kAbandon},
                                           GiveUpCase{"append_abandoned", true, true, kAbandon},
                                           GiveUpCase{"create_failed_close", false, false, kFailedClose},
                                           GiveUpCase{"create_over_old_failed_close", true, false,
                                                      kFailedClose},
                                           GiveUpCase{"append_failed_close", true, true, kFailedClose},
                                           GiveUpCase{"create_over_old_destroyed", true, false, kDestroy},
                                           GiveUpCase{"append_destroyed", true, true, kDestroy}),
                         [](const ::testing::TestParamInfo<GiveUpCase>& info) { return info.param.name; });

}  // namespace
