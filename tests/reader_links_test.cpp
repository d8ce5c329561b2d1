// Links and other surprises in and around the destination folder. The
// reader must never write through a link it finds there: a link at an
// output path is replaced, a linked folder on an output path refuses the
// entry, and files outside the destination ("victims") keep their content,
// mode and time. It must not truncate the archive it is reading, must not
// block on an archive path that names a FIFO, and must not lose a file that
// was there when an entry over it fails.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <zip/zip.h>

#include "support/child_process.h"
#include "support/file_tree.h"
#include "support/test_support.h"
#include "support/zip_builder.h"

namespace {

using namespace kestova_test;
using orvel::zip::UnZipper;

constexpr int kRefused = -1;

const Bytes kEntryText = textBytes("what the archive holds\n");
const Bytes kVictimText = textBytes("outside the destination: must not change\n");

// What a file outside the destination looks like, to show it did not change.
struct FileState {
    Bytes content;
    mode_t mode = 0;
    std::time_t modified = 0;
    bool operator==(const FileState& other) const
    {
        return content == other.content && mode == other.mode && modified == other.modified;
    }
};

std::ostream& operator<<(std::ostream& out, const FileState& state)
{
    return out << state.content.size() << " bytes, mode " << std::oct << state.mode << std::dec
               << ", modified " << state.modified;
}

FileState stateOf(const std::string& path)
{
    return {readFile(path), permissionBits(path), modificationTime(path)};
}

// Whether path holds exactly expected; large contents are not printed.
::testing::AssertionResult holds(const std::string& path, const Bytes& expected)
{
    if (!exists(path))
        return ::testing::AssertionFailure() << path << " is missing";
    const Bytes got = readFile(path);
    if (got != expected)
        return ::testing::AssertionFailure()
               << path << " holds " << got.size() << " bytes, not the " << expected.size() << " expected";
    return ::testing::AssertionSuccess();
}

bool isRegularFile(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isSymlink(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void makeSymlink(const std::string& target, const std::string& path)
{
    if (::symlink(target.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot link " + path);
}

// The entry every link case extracts: mode and date of its own, so that a
// chmod or utime through a link would show on the victim.
BuiltEntry linkCaseEntry(const std::string& name)
{
    return withDate(withMode(storedEntry(name, kEntryText), 0100640), 2018, 3, 4, 5, 6, 8);
}

std::time_t linkCaseTime()
{
    return localTime(2018, 3, 4, 5, 6, 8);
}

// The ways of getting one entry into a file, all of which must behave alike.
struct ExtractWay {
    const char* what;
    // Extracts the entry named name of archive into destination; true on success.
    std::function<bool(const std::string& archive, const std::string& destination, const std::string& name)>
        run;
};

const ExtractWay kExtractWays[] = {
    {"UnZip", [](const std::string& archive, const std::string& destination,
                 const std::string&) { return UnZipper::UnZip(U(archive), U(destination)) == 1; }},
    {"ExtractFile",
     [](const std::string& archive, const std::string& destination, const std::string& name) {
         UnZipper reader(U(archive), U(destination));
         return reader.ExtractFile(U(name));
     }},
    {"ExtractOneFile",
     [](const std::string& archive, const std::string& destination, const std::string& name) {
         return UnZipper::ExtractOneFile(U(archive), U(name), U(destination));
     }},
    {"ExtractCurrentFile",
     [](const std::string& archive, const std::string& destination, const std::string&) {
         UnZipper reader(U(archive), U(destination));
         return reader.ExtractCurrentFile() == 0;
     }},
};

// <tmp>/in.zip, destination <tmp>/dest, and <tmp>/elsewhere for what the
// links point at.
class LinksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeFolders(destination());
        makeFolders(elsewhere());
    }
    std::string writeArchive(const std::vector<BuiltEntry>& entries)
    {
        writeFile(archive(), buildZip(entries));
        return archive();
    }
    // A file outside the destination with a mode and time of its own.
    FileState makeVictim(const std::string& path)
    {
        writeFile(path, kVictimText);
        EXPECT_EQ(::chmod(path.c_str(), 0604), 0);
        setFileTime(path, localTime(2001, 2, 3, 4, 5, 6));
        return stateOf(path);
    }
    void resetFolders()
    {
        removeTree(destination());
        removeTree(elsewhere());
        makeFolders(destination());
        makeFolders(elsewhere());
    }
    std::string archive() const { return tmp_ / "in.zip"; }
    std::string destination() const { return tmp_ / "dest"; }
    std::string elsewhere() const { return tmp_ / "elsewhere"; }
    std::string out(const std::string& relative) const { return destination() + "/" + relative; }

    TempDir tmp_;
};

// ---------------------------------------------------------------------------
// A link at the output path itself.
// ---------------------------------------------------------------------------

struct LinkAtPath {
    const char* what;
    // Puts something at dest/x.txt that leads to elsewhere/victim.txt (made
    // already) or to elsewhere/new.txt (not there).
    void (*prepare)(const std::string& xPath, const std::string& elsewhere);
};

const LinkAtPath kLinksAtPath[] = {
    {"symlink to a file",
     [](const std::string& x, const std::string& e) { makeSymlink(e + "/victim.txt", x); }},
    {"relative symlink to a file",
     [](const std::string& x, const std::string&) { makeSymlink("../elsewhere/victim.txt", x); }},
    {"symlink to a missing file",
     [](const std::string& x, const std::string& e) { makeSymlink(e + "/new.txt", x); }},
    {"hard link of a file",
     [](const std::string& x, const std::string& e) {
         if (::link((e + "/victim.txt").c_str(), x.c_str()) != 0)
             throw std::runtime_error("cannot make a hard link");
     }},
};

// The name ends up a regular file of its own with the entry's bytes, mode
// and date; the file the link led to keeps its bytes, mode and date, and a
// missing target is not created.
TEST_F(LinksTest, LinkAtTheOutputPathIsReplacedNotWrittenThrough)
{
    writeArchive({linkCaseEntry("x.txt")});
    for (const LinkAtPath& link : kLinksAtPath) {
        for (const ExtractWay& way : kExtractWays) {
            SCOPED_TRACE(std::string(link.what) + ", " + way.what);
            resetFolders();
            const FileState victim = makeVictim(elsewhere() + "/victim.txt");
            link.prepare(out("x.txt"), elsewhere());

            EXPECT_TRUE(way.run(archive(), destination(), "x.txt"));
            EXPECT_TRUE(isRegularFile(out("x.txt"))) << "still a link";
            EXPECT_EQ(modificationTime(out("x.txt")), linkCaseTime());
            EXPECT_EQ(permissionBits(out("x.txt")), 0640u);
            EXPECT_EQ(readFile(out("x.txt")), kEntryText);
            EXPECT_EQ(stateOf(elsewhere() + "/victim.txt"), victim);
            EXPECT_EQ(listTree(elsewhere()), std::vector<std::string>{"victim.txt"});
        }
    }
}

// A damaged entry over a link fails, and still never reaches the victim.
TEST_F(LinksTest, DamagedEntryOverALinkLeavesTheVictimAlone)
{
    BuiltEntry damaged = linkCaseEntry("x.txt");
    damaged.crc ^= 0x01000000;
    writeArchive({damaged});
    for (const LinkAtPath& link : kLinksAtPath) {
        for (const ExtractWay& way : kExtractWays) {
            SCOPED_TRACE(std::string(link.what) + ", " + way.what);
            resetFolders();
            const FileState victim = makeVictim(elsewhere() + "/victim.txt");
            link.prepare(out("x.txt"), elsewhere());

            EXPECT_FALSE(way.run(archive(), destination(), "x.txt"));
            EXPECT_EQ(stateOf(elsewhere() + "/victim.txt"), victim);
            EXPECT_EQ(listTree(elsewhere()), std::vector<std::string>{"victim.txt"});
        }
    }
}

// ---------------------------------------------------------------------------
// A linked folder on the output path.
// ---------------------------------------------------------------------------

struct LinkedFolder {
    const char* what;
    std::string realFolders;  // made under dest first ("" for none)
    std::string link;         // relative to dest; a symlink to elsewhere
    std::string entry;
};

const LinkedFolder kLinkedFolders[] = {
    {"depth 1", "", "a", "a/b.txt"},
    {"depth 1, a new folder below", "", "a", "a/new/b.txt"},
    {"depth 1, a folder entry", "", "a", "a/sub/"},
    {"depth 2", "a", "a/b", "a/b/c.txt"},
    {"depth 2, a new folder below", "a", "a/b", "a/b/new/c.txt"},
    {"depth 3", "a/b", "a/b/c", "a/b/c/d.txt"},
};

const char* const kLinkedFolderVictims[] = {"b.txt", "c.txt", "d.txt"};

// The entry is refused with -1 by every way in; the linked folder holds
// exactly what it held, the victim in it is unchanged, and the link is still
// the link.
TEST_F(LinksTest, LinkedFolderOnThePathRefusesTheEntry)
{
    for (const LinkedFolder& c : kLinkedFolders) {
        SCOPED_TRACE(c.what);
        writeArchive({linkCaseEntry(c.entry)});
        resetFolders();
        if (!c.realFolders.empty())
            makeFolders(out(c.realFolders));
        // Victims where each entry's file would land, seen through the link.
        std::vector<FileState> victims;
        for (const char* name : kLinkedFolderVictims)
            victims.push_back(makeVictim(elsewhere() + "/" + name));
        makeSymlink(elsewhere(), out(c.link));
        const std::vector<std::string> before = listTree(elsewhere());

        {
            UnZipper reader(U(archive()), U(destination()));
            reader.SetRecording(true);
            EXPECT_EQ(reader.ExtractCurrentFile(), kRefused);
            EXPECT_TRUE(reader.RecordedPaths().empty());
            EXPECT_FALSE(reader.ExtractFile(U(c.entry)));
        }
        EXPECT_EQ(UnZipper::UnZip(U(archive()), U(destination())), 0);
        EXPECT_FALSE(UnZipper::ExtractOneFile(U(archive()), U(c.entry), U(destination())));

        EXPECT_EQ(listTree(elsewhere()), before);
        for (std::size_t i = 0; i < victims.size(); ++i)
            EXPECT_EQ(stateOf(elsewhere() + "/" + kLinkedFolderVictims[i]), victims[i])
                << kLinkedFolderVictims[i];
        EXPECT_TRUE(isSymlink(out(c.link)));
    }
}

// A folder that was real for one entry and is swapped for a link before the
// next, on the same object. Nothing learnt from the first entry may vouch
// for the folder: the second is refused as if the link had been there from
// the start.
struct SwappedFolder {
    const char* what;
    std::string swapped;  // relative to dest; replaced by a symlink to elsewhere
    std::string mirror;   // made under elsewhere, so the path through the link exists ("" for none)
};

const SwappedFolder kSwappedFolders[] = {
    {"first component", "a", "b/c"},
    {"middle component", "a/b", "c"},
    {"last folder", "a/b/c", ""},
};

// The second entry, extracted after the swap by one of the ways that reach
// a file, a folder or a stream; true when the way refused it: -1 from
// ExtractCurrentFile, false from the others.
struct SecondEntry {
    const char* what;
    bool (*refused)(UnZipper& reader);
};

const SecondEntry kSecondEntries[] = {
    {"ExtractFile", [](UnZipper& reader) { return !reader.ExtractFile(U("a/b/c/y.txt")); }},
    {"ExtractCurrentFile",
     [](UnZipper& reader) {
         Bytes buffer;  // a lookup that makes the entry current without writing it
         EXPECT_TRUE(reader.ExtractFileToBuffer(U("a/b/c/y.txt"), &buffer));
         return reader.ExtractCurrentFile() == kRefused;
     }},
    {"a folder entry",
     [](UnZipper& reader) {
         Bytes buffer;
         EXPECT_TRUE(reader.ExtractFileToBuffer(U("a/b/c/sub/"), &buffer));
         return reader.ExtractCurrentFile() == kRefused;
     }},
    {"ExtractFileToOStream, a new folder below",
     [](UnZipper& reader) {
         std::ostringstream stream;
         const bool extracted = reader.ExtractFileToOStream(U("a/b/c/new/z.txt"), &stream);
         EXPECT_EQ(stream.str(), "") << "refused before any data is read";
         return !extracted;
     }},
};

TEST_F(LinksTest, FolderSwappedForALinkBetweenEntriesRefusesTheNext)
{
    writeArchive({linkCaseEntry("a/b/c/x.txt"), linkCaseEntry("a/b/c/y.txt"), storedEntry("a/b/c/sub/", {}),
                  linkCaseEntry("a/b/c/new/z.txt")});
    for (const SwappedFolder& swap : kSwappedFolders) {
        for (const SecondEntry& second : kSecondEntries) {
            SCOPED_TRACE(std::string(swap.what) + ", " + second.what);
            resetFolders();
            if (!swap.mirror.empty())
                makeFolders(elsewhere() + "/" + swap.mirror);
            const FileState victim = makeVictim(elsewhere() + "/victim.txt");
            const std::vector<std::string> before = listTree(elsewhere());

            UnZipper reader(U(archive()), U(destination()));
            reader.SetRecording(true);
            ASSERT_TRUE(reader.ExtractFile(U("a/b/c/x.txt")));
            removeTree(out(swap.swapped));
            makeSymlink(elsewhere(), out(swap.swapped));

            EXPECT_TRUE(second.refused(reader));
            EXPECT_EQ(listTree(elsewhere()), before) << "nothing lands outside the destination";
            EXPECT_EQ(stateOf(elsewhere() + "/victim.txt"), victim);
            EXPECT_TRUE(isSymlink(out(swap.swapped)));
            EXPECT_EQ(reader.RecordedPaths().size(), 1u) << "a refused entry is not recorded";
        }
    }
}

// The same swap tried by the archive itself, in one whole extraction: an
// entry at the folder's name, a link's or a file's, after a file in the
// folder and before more. It cannot take the folder's place, so the
// extraction stops there, the folder stays the folder, and nothing lands
// outside the destination.
TEST_F(LinksTest, EntryAtAFoldersNameCannotSwapItForALink)
{
    const struct {
        const char* what;
        std::uint32_t mode;
    } kinds[] = {{"a link entry", 0120777}, {"a file entry", 0100644}};
    for (const SwappedFolder& swap : kSwappedFolders) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(swap.what) + ", " + kind.what);
            resetFolders();
            if (!swap.mirror.empty())
                makeFolders(elsewhere() + "/" + swap.mirror);
            const FileState victim = makeVictim(elsewhere() + "/victim.txt");
            const std::vector<std::string> before = listTree(elsewhere());
            writeArchive({linkCaseEntry("a/b/c/x.txt"),
                          withMode(storedEntry(swap.swapped, textBytes(elsewhere())), kind.mode),
                          linkCaseEntry("a/b/c/y.txt"), storedEntry("a/b/c/sub/", {}),
                          linkCaseEntry("a/b/c/new/z.txt")});

            UnZipper reader(U(archive()), U(destination()));
            reader.SetRecording(true);
            EXPECT_EQ(reader.Extract(), 0);
            EXPECT_EQ(listTree(elsewhere()), before) << "nothing lands outside the destination";
            EXPECT_EQ(stateOf(elsewhere() + "/victim.txt"), victim);
            EXPECT_FALSE(isSymlink(out(swap.swapped)));
            EXPECT_EQ(listTree(destination()),
                      (std::vector<std::string>{"a/", "a/b/", "a/b/c/", "a/b/c/x.txt"}));
            EXPECT_TRUE(holds(out("a/b/c/x.txt"), kEntryText));
        }
    }
}

// Links above the destination, or the destination itself a link, are the
// caller's choice: extraction goes where they lead.
TEST_F(LinksTest, DestinationReachedThroughALinkIsFine)
{
    const struct {
        const char* what;
        std::string destination;  // relative to tmp
        std::string real;         // where the files land, relative to tmp
        void (*prepare)(const std::string& tmp);
    } cases[] = {
        {"the destination is a link", "linked", "real",
         [](const std::string& t) {
             makeFolders(t + "/real");
             makeSymlink(t + "/real", t + "/linked");
         }},
        {"the destination is a relative link", "linked", "real",
         [](const std::string& t) {
             makeFolders(t + "/real");
             makeSymlink("real", t + "/linked");
         }},
        {"a folder above the destination is a link", "up/dest", "realup/dest",
         [](const std::string& t) {
             makeFolders(t + "/realup/dest");
             makeSymlink(t + "/realup", t + "/up");
         }},
        {"a link above a destination still to be made", "up/new/dest", "realup/new/dest",
         [](const std::string& t) {
             makeFolders(t + "/realup");
             makeSymlink(t + "/realup", t + "/up");
         }},
    };
    writeArchive({linkCaseEntry("x.txt"), linkCaseEntry("sub/y.txt")});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        c.prepare(tmp.path());
        EXPECT_EQ(UnZipper::UnZip(U(archive()), U(tmp / c.destination)), 2);
        EXPECT_EQ(readFile(tmp / (c.real + "/x.txt")), kEntryText);
        EXPECT_EQ(readFile(tmp / (c.real + "/sub/y.txt")), kEntryText);
        UnZipper reader(U(archive()), U(tmp / c.destination));
        EXPECT_TRUE(reader.ExtractFile(U("sub/y.txt")));
    }
}

// ---------------------------------------------------------------------------
// The archive being read sits at an output path.
// ---------------------------------------------------------------------------

// dest/bundle.zip holds an entry named bundle.zip, followed by entries large
// enough that their data is read from the file long after it. Writing that
// entry must not truncate the archive under the reader: the later entries
// come out right, and the name ends up holding the entry.
TEST_F(LinksTest, EntryNamedLikeTheArchiveInItsOwnFolder)
{
    const Bytes inner = textBytes("an archive inside the archive, as far as anyone knows\n");
    const Bytes later1 = pseudoRandomBytes(1 << 20, 21);  // stored: one MiB after the entry
    const Bytes later2 = pseudoRandomBytes(800000, 22, 5);
    const Bytes later3 = textBytes("the last entry\n");
    const Bytes bundle = buildZip({
        storedEntry("first.txt", kEntryText),
        storedEntry("bundle.zip", inner),
        storedEntry("later1.bin", later1),
        deflatedEntry("later2.txt", later2),  // large: inflated straight from the file
        storedEntry("later3.txt", later3),
    });
    const struct {
        const char* what;
        bool (*run)(const std::string& archive, const std::string& destination);
    } ways[] = {
        {"UnZip",
         [](const std::string& a, const std::string& d) { return UnZipper::UnZip(U(a), U(d)) == 5; }},
        {"ExtractFile in order",
         [](const std::string& a, const std::string& d) {
             UnZipper reader(U(a), U(d));
             bool all = true;
             for (const char* name : {"first.txt", "bundle.zip", "later1.bin", "later2.txt", "later3.txt"})
                 all = reader.ExtractFile(U(name)) && all;
             return all;
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        resetFolders();
        const std::string path = out("bundle.zip");
        writeFile(path, bundle);
        EXPECT_TRUE(way.run(path, destination()));
        EXPECT_TRUE(holds(out("first.txt"), kEntryText));
        EXPECT_TRUE(holds(out("bundle.zip"), inner));
        EXPECT_TRUE(holds(out("later1.bin"), later1));
        EXPECT_TRUE(holds(out("later2.txt"), later2));
        EXPECT_TRUE(holds(out("later3.txt"), later3));
    }
}

// ---------------------------------------------------------------------------
// An archive path that is no regular file.
// ---------------------------------------------------------------------------

// A FIFO with no writer would block an open for reading forever. Each case
// runs in a child under an alarm, so that blocking fails the test (the child
// dies of SIGALRM) instead of hanging it. The child reports which calls went
// wrong as bits of its exit status.
TEST_F(LinksTest, FifoAsTheArchiveDoesNotBlock)
{
    const std::string fifo = tmp_ / "pipe.zip";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    makeSymlink(fifo, tmp_ / "linked.zip");
    const std::string dest = destination();
    for (const std::string& path : {fifo, tmp_ / "linked.zip"}) {
        SCOPED_TRACE(path);
        const int result = runInChild({}, [&] {
            ::alarm(5);
            int wrong = 0;
            {
                UnZipper reader(U(path), U(dest));
                if (reader.Extract() != 0)
                    wrong |= 1;
                if (reader.ExtractFile(U("x.txt")))
                    wrong |= 2;
                Bytes buffer = textBytes("untouched");
                if (reader.ExtractFileToBuffer(U("x.txt"), &buffer) || buffer != textBytes("untouched"))
                    wrong |= 4;
                std::ostringstream stream;
                if (reader.ExtractFileToOStream(U("x.txt"), &stream) || !stream.str().empty())
                    wrong |= 8;
            }
            if (UnZipper::UnZip(U(path), U(dest)) != 0)
                wrong |= 16;
            if (UnZipper::ExtractOneFile(U(path), U("x.txt"), U(dest)))
                wrong |= 32;
            return wrong;
        });
        EXPECT_NE(result, -1) << "the child blocked (killed by the alarm) or crashed";
        EXPECT_EQ(result, 0) << "calls that did not fail, as bits: Extract 1, ExtractFile 2, "
                                "ExtractFileToBuffer 4, ExtractFileToOStream 8, UnZip 16, ExtractOneFile 32";
        EXPECT_EQ(listTree(dest), std::vector<std::string>());
    }
}

// ---------------------------------------------------------------------------
// An entry that fails while its data is written.
// ---------------------------------------------------------------------------

struct Damage {
    const char* what;
    BuiltEntry (*entry)();
};

const Damage kDamages[] = {
    {"stored, CRC wrong",
     [] {
         BuiltEntry entry = storedEntry("f", kEntryText);
         entry.crc ^= 0x00010000;
         return entry;
     }},
    {"deflated, CRC wrong",
     [] {
         BuiltEntry entry = deflatedEntry("f", pseudoRandomBytes(4000, 31, 8));
         entry.crc ^= 1;
         return entry;
     }},
    {"deflated, large, CRC wrong",  // inflated straight from the archive's file
     [] {
         BuiltEntry entry = deflatedEntry("f", pseudoRandomBytes(700000, 32, 8));
         entry.crc ^= 1;
         return entry;
     }},
    {"deflate stream damaged midway",
     [] {
         BuiltEntry entry = deflatedEntry("f", pseudoRandomBytes(700000, 33, 8));
         for (std::size_t i = entry.data.size() / 2; i < entry.data.size() / 2 + 16; ++i)
             entry.data[i] = 0xFF;
         return entry;
     }},
    {"data ends before its stored size",
     [] {
         BuiltEntry entry = deflatedEntry("f", pseudoRandomBytes(4000, 34, 8));
         entry.uncompressedSize += 100;
         return entry;
     }},
};

// A file that was at the output path before a failed entry is still there,
// exactly as it was: the failure does not cost the caller their file.
TEST_F(LinksTest, FailedEntryKeepsThePreviousFile)
{
    for (const Damage& damage : kDamages) {
        writeArchive({damage.entry()});
        for (const ExtractWay& way : kExtractWays) {
            SCOPED_TRACE(std::string(damage.what) + ", " + way.what);
            resetFolders();
            const FileState previous = makeVictim(out("f"));
            EXPECT_FALSE(way.run(archive(), destination(), "f"));
            EXPECT_TRUE(isRegularFile(out("f")));
            EXPECT_EQ(stateOf(out("f")), previous);
            EXPECT_EQ(listTree(destination()), std::vector<std::string>{"f"}) << "nothing left beside it";
        }
    }
}

// With nothing there before, the partial file stays behind, as it always
// has (a caller with recording on can remove it).
TEST_F(LinksTest, FailedEntryWithNoPreviousFileLeavesThePartialFile)
{
    for (const Damage& damage : kDamages) {
        writeArchive({damage.entry()});
        for (const ExtractWay& way : kExtractWays) {
            SCOPED_TRACE(std::string(damage.what) + ", " + way.what);
            resetFolders();
            EXPECT_FALSE(way.run(archive(), destination(), "f"));
            EXPECT_TRUE(isRegularFile(out("f")));
            EXPECT_EQ(listTree(destination()), std::vector<std::string>{"f"});
        }
    }
}

}  // namespace
