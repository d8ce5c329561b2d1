// Path functions: the lexical rules every entry name and output path is
// built with.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include <utils/fileutils.h>

using namespace orvel::utils;

namespace {

// Checks the path helpers against tables of literal paths and, for ComparePath, against each
// other. Each table row is a plain struct that a parameterized fixture hands to its test body,
// which wraps the text in orvel_ustring, calls the helpers and compares their UTF-8 form with the
// expected text. The ComparePath tests build their absolute paths with AppendToPath or
// FixPathString, so a change in those two can fail here as well.
struct PathCase {
    const char* input;
    const char* expected;
};

class FixPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(FixPath, GivesTheLexicalNormalForm)
{
    EXPECT_EQ(FixPathString(orvel_ustring(GetParam().input)).utf8(), GetParam().expected)
        << "input: " << GetParam().input;
}

// A ".." removes the name before it; with none left it stays in a relative path and vanishes at
// the root, so "a/../.." gives ".." but "/.." gives "/". A relative path that cancels out becomes
// ".", while an empty one stays empty. A backslash is an ordinary character: "a\b" is one name,
// which the ".." after it removes whole.
INSTANTIATE_TEST_SUITE_P(Cases, FixPath,
                         ::testing::Values(PathCase{"", ""}, PathCase{"/", "/"}, PathCase{"//", "/"},
                                           PathCase{".", "."}, PathCase{"./", "."}, PathCase{"a", "a"},
                                           PathCase{"a/", "a"}, PathCase{"/data/proj/", "/data/proj"},
                                           PathCase{"/data//proj///x.txt", "/data/proj/x.txt"},
                                           PathCase{"a/./b/../c", "a/c"}, PathCase{"a/..", "."},
                                           PathCase{"a/../..", ".."}, PathCase{"../a", "../a"},
                                           PathCase{"../../a/../b", "../../b"}, PathCase{"/..", "/"},
                                           PathCase{"/../etc/passwd", "/etc/passwd"},
                                           PathCase{"/a/b/../../..", "/"}, PathCase{"a\\b/..", "."},
                                           PathCase{"...", "..."},
                                           PathCase{"a/.hidden/./..x", "a/.hidden/..x"},
                                           // Paths already in normal form, and near misses.
                                           PathCase{"..", ".."}, PathCase{"/a/b/c.txt", "/a/b/c.txt"},
                                           PathCase{"a/..b/c", "a/..b/c"}, PathCase{"/a/.", "/a"},
                                           PathCase{"/a/..", "/"}, PathCase{"a//", "a"}));

struct JoinCase {
    const char* a;
    const char* b;
    const char* expected;
};

class AppendPath : public ::testing::TestWithParam<JoinCase> {};

TEST_P(AppendPath, JoinsWithOneSlash)
{
    const JoinCase& c = GetParam();
    EXPECT_EQ(AppendToPath(orvel_ustring(c.a), orvel_ustring(c.b)).utf8(), c.expected);
}

// The slash goes in only between two non-empty parts, so an empty first part can't turn a relative
// name into an absolute one. Joining doesn't normalize: "a/b" with "c/" keeps its last slash.
INSTANTIATE_TEST_SUITE_P(Cases, AppendPath,
                         ::testing::Values(JoinCase{"", "", ""}, JoinCase{"", "x.txt", "x.txt"},
                                           JoinCase{"/dest", "", "/dest"},
                                           JoinCase{"/dest", "a/b.txt", "/dest/a/b.txt"},
                                           JoinCase{"/dest/", "a", "/dest/a"},
                                           JoinCase{"/dest", "/a", "/dest/a"}, JoinCase{"/", "x", "/x"},
                                           JoinCase{"a/b", "c/", "a/b/c/"}));

struct SplitCase {
    const char* path;
    const char* directory;
    const char* name;
    const char* stem;
};

class SplitPath : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitPath, SplitsAtTheLastSlash)
{
    const SplitCase& c = GetParam();
    const orvel_ustring path(c.path);
    // For a file right under the root the directory is "/", not empty; otherwise "/x.txt" would be
    // rebuilt as the relative "x.txt".
    EXPECT_EQ(GetFileDirectory(path).utf8(), c.directory);
    EXPECT_EQ(GetFileName(path, true).utf8(), c.name);
    // With false only the last extension goes, so "x.tar.gz" gives "x.tar". A leading dot starts
    // no extension, and ".profile" stays whole.
    EXPECT_EQ(GetFileName(path, false).utf8(), c.stem);
    // Rebuilding a path from its parts gives the path back.
    if (*c.name != '\0') {
        // Rows without a name are left out because the join adds no slash for an empty part:
        // "a/b/" splits into "a/b" and "", which join to "a/b".
        EXPECT_EQ(AppendToPath(GetFileDirectory(path), GetFileName(path, true)).utf8(), c.path);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitPath,
                         ::testing::Values(SplitCase{"res/img/a.png", "res/img", "a.png", "a"},
                                           SplitCase{"a.png", "", "a.png", "a"},
                                           SplitCase{"/x.txt", "/", "x.txt", "x"},
                                           SplitCase{"/tmp/x.tar.gz", "/tmp", "x.tar.gz", "x.tar"},
                                           SplitCase{"a/b/", "a/b", "", ""},
                                           SplitCase{".profile", "", ".profile", ".profile"},
                                           SplitCase{"dir\\name.txt", "", "dir\\name.txt", "dir\\name"}));

TEST(ComparePath, EqualForTheSamePathWrittenDifferently)
{
    EXPECT_EQ(ComparePath(orvel_ustring("/data/proj/x"), orvel_ustring("/data//proj/./x")), 0);
    EXPECT_EQ(ComparePath(orvel_ustring("/data/proj/"), orvel_ustring("/data/proj")), 0);
    EXPECT_NE(ComparePath(orvel_ustring("/data/proj/x"), orvel_ustring("/data/proj/y")), 0);
    // Letter case counts, so names that differ only in case are different paths.
    EXPECT_NE(ComparePath(orvel_ustring("/data/Proj"), orvel_ustring("/data/proj")), 0);
}

TEST(ComparePath, RelativePathsAreTakenFromTheCurrentFolder)
{
    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    const orvel_ustring absolute = AppendToPath(orvel_ustring(buffer), orvel_ustring("sub/f.txt"));
    // The relative path stands first here and second in the next check, so both arguments must be
    // resolved against the current folder.
    EXPECT_EQ(ComparePath(orvel_ustring("sub/f.txt"), absolute), 0);
    EXPECT_EQ(ComparePath(absolute, orvel_ustring("./sub//f.txt")), 0);
    EXPECT_NE(ComparePath(orvel_ustring("sub/g.txt"), absolute), 0);
}

// Relative paths order as their absolute forms do, whichever way they are
// compared: the ones that stay below the current folder and the ones that
// do not (".", ".."), against each other and against absolute paths.
TEST(ComparePath, RelativePathsOrderAsTheirAbsoluteForms)
{
    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    const std::string folder = buffer;
    // '-' (0x2D) sorts before '.' (0x2E) and '/' (0x2F), which catches a comparison of the raw
    // text. Raw, "-" comes before ".."; as absolute forms the parent folder is a prefix of the
    // folder's "-" entry and comes first. Several entries name one path, such as ".", "zz/.." and
    // the folder itself, and must compare equal.
    const std::vector<std::string> paths = {".",     "..",   "../x",    "-",          "a",
                                            "a/b",   "a-b",  "x/../..", "./a",        "a/./b/",
                                            "zz/..", folder, "/",       folder + "-", folder + "/a"};
    // Only the sign of a comparison is checked, so its size is reduced to -1, 0 or 1.
    const auto sign = [](int value) { return (value > 0) - (value < 0); };
    for (const std::string& a : paths) {
        // Pairs run in both orders and include each path with itself.
        for (const std::string& b : paths) {
            const auto absoluteForm = [&](const std::string& p) {
                // In a current folder of "/" this joins to a double slash, which FixPathString
                // collapses.
                return FixPathString(orvel_ustring(p[0] == '/' ? p : folder + "/" + p));
            };
            EXPECT_EQ(sign(ComparePath(orvel_ustring(a), orvel_ustring(b))),
                      sign(absoluteForm(a).compare(absoluteForm(b))))
                << "'" << a << "' against '" << b << "'";
        }
    }
}

TEST(ComparePath, SignOrdersDifferentPaths)
{
    // Both orders are taken, since a function that returned the same nonzero value for any two
    // different paths would pass one of the checks.
    const int ab = ComparePath(orvel_ustring("/a"), orvel_ustring("/b"));
    const int ba = ComparePath(orvel_ustring("/b"), orvel_ustring("/a"));
    EXPECT_LT(ab, 0);
    EXPECT_GT(ba, 0);
}

}  // namespace
