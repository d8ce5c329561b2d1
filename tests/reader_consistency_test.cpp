// Entries whose local header disagrees with their central record, whose data
// would overlap another entry or the central directory, or whose extra fields
// do not add up. Each such entry is refused with -103 before anything of it
// is written, whichever call reads it; entries that merely look odd but are
// sound (data descriptors, padding, differing extras) still read.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <zip/zip.h>

#include "support/file_tree.h"
#include "support/process_state.h"
#include "support/test_support.h"
#include "support/zip_builder.h"
#include "support/zlib_control.h"

namespace {

using namespace kestova_test;
using orvel::zip::UnZipper;

constexpr int kBadZip = -103;
constexpr std::uint16_t kDataDescriptorFlag = 0x0008;
constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;

// Outside judges of an archive.
enum Judge : unsigned {
    kNoJudge = 0,
    kPython = 1,   // python3 zipfile: open or read raises
    kInfoZip = 2,  // unzip -t: a nonzero exit
};

const Bytes kText = textBytes("Consistent headers or nothing at all.\n");
const Bytes kLong = pseudoRandomBytes(20000, 7, 16);  // deflates to a few KiB

// The bytes of an extracted file, or a note that it is missing, so that a
// missing file fails the check instead of ending the test.
Bytes bytesOf(const std::string& path)
{
    return exists(path) ? readFile(path) : textBytes("<missing " + path + ">");
}

struct ConsistencyCase {
    std::string name;  // test name suffix
    std::string what;
    std::vector<BuiltEntry> entries;
    // Central names that every way of reading refuses. All start with "r/",
    // so nothing under "r/" may ever appear in the destination.
    std::vector<std::string> refused;
    // Names that still read, with their bytes.
    std::vector<std::pair<std::string, Bytes>> fine;
    // Outside tools that refuse every refused entry too (Judge bits).
    unsigned refusedBy = 0;
};

std::ostream& operator<<(std::ostream& out, const ConsistencyCase& c)
{
    return out << c.what;
}

// The entry every defective row starts with: it is extracted before the
// defective one and stays.
BuiltEntry good()
{
    return storedEntry("ok.txt", kText);
}

// The entry the defect is put into.
BuiltEntry victim()
{
    return deflatedEntry("r/v.txt", kLong);
}

// A row of good() and one defective victim.
ConsistencyCase refusedVictim(std::string name, std::string what, BuiltEntry entry, unsigned refusedBy)
{
    return {std::move(name), std::move(what),     {good(), std::move(entry)},
            {"r/v.txt"},     {{"ok.txt", kText}}, refusedBy};
}

// A row of good() and a victim that is sound after all.
ConsistencyCase fineVictim(std::string name, std::string what, BuiltEntry entry)
{
    return {std::move(name),
            std::move(what),
            {good(), std::move(entry)},
            {},
            {{"ok.txt", kText}, {"r/v.txt", kLong}},
            kNoJudge};
}

// An Info-ZIP Unix UID/GID block (0x7875): version, then two 4-byte ids.
Bytes uidGidBlock()
{
    Bytes body;
    put8(body, 1);      // version
    put8(body, 4);      // UID size
    put32(body, 1000);  // UID
    put8(body, 4);      // GID size
    put32(body, 1000);  // GID
    return extraBlock(0x7875, static_cast<std::uint16_t>(body.size()), body);
}

// An extended timestamp block (0x5455) with modification and, when given,
// access times, as Info-ZIP writes it locally (both) and centrally (one).
Bytes timestampBlock(bool withAccessTime)
{
    Bytes body;
    put8(body, withAccessTime ? 3 : 1);  // flags: mtime, atime
    put32(body, 1700000000);             // modification time
    if (withAccessTime)
        put32(body, 1700000001);  // access time
    return extraBlock(0x5455, static_cast<std::uint16_t>(body.size()), body);
}

// A block that claims 20 bytes with 5 left in the field.
Bytes overrunningBlock()
{
    return extraBlock(0x7875, 20, Bytes{1, 4, 0, 0, 0});
}

std::vector<ConsistencyCase> consistencyCases()
{
    std::vector<ConsistencyCase> cases;
    const auto change = [](auto edit) {
        BuiltEntry entry = victim();
        edit(entry);
        return entry;
    };

    // Local header fields that differ from the central record's.
    cases.push_back(refusedVictim("NameSameLength", "local name differs, same length",
                                  change([](BuiltEntry& e) { e.localName = "r/w.txt"; }),
                                  kPython | kInfoZip));
    cases.push_back(refusedVictim("NameCaseOnly", "local name differs in case only",
                                  change([](BuiltEntry& e) { e.localName = "R/v.txt"; }),
                                  kPython | kInfoZip));
    cases.push_back(refusedVictim("NameOtherLength", "local name differs in length",
                                  change([](BuiltEntry& e) { e.localName = "r/vv.txt"; }),
                                  kPython | kInfoZip));
    cases.push_back(refusedVictim("MethodStoredLocally", "local method stored, central deflated",
                                  change([](BuiltEntry& e) { e.localMethod = 0; }), kInfoZip));
    cases.push_back(refusedVictim("Crc", "local CRC-32 differs",
                                  change([](BuiltEntry& e) { e.localCrc = e.crc ^ 1; }), kInfoZip));
    cases.push_back(refusedVictim("CompressedSize", "local compressed size differs",
                                  change([](BuiltEntry& e) { e.localCompressedSize = e.compressedSize + 1; }),
                                  kNoJudge));
    cases.push_back(refusedVictim(
        "UncompressedSize", "local uncompressed size differs",
        change([](BuiltEntry& e) { e.localUncompressedSize = e.uncompressedSize - 1; }), kNoJudge));
    cases.push_back(refusedVictim("LocalAllOnesWithoutZip64", "local sizes 0xFFFFFFFF, no local ZIP64 extra",
                                  change([](BuiltEntry& e) {
                                      e.localCompressedSize = kAllOnes;
                                      e.localUncompressedSize = kAllOnes;
                                  }),
                                  kNoJudge));
    cases.push_back(refusedVictim("LocalZip64Differs", "local ZIP64 extra holds another uncompressed size",
                                  change([](BuiltEntry& e) {
                                      e.localZip64 = kZip64Sizes;
                                      e.localUncompressedSize = e.uncompressedSize + 1;
                                  }),
                                  kNoJudge));

    // The same disagreements with flag bit 3: the local values are not the
    // real ones, the descriptor after the data has them.
    const auto described = [&](auto edit) {
        return change([&](BuiltEntry& e) {
            e.flags |= kDataDescriptorFlag;
            e.dataDescriptor = true;
            edit(e);
        });
    };
    cases.push_back(fineVictim("DescriptorLocalZeros", "data descriptor, local CRC and sizes zero",
                               described([](BuiltEntry& e) {
                                   e.localCrc = 0;
                                   e.localCompressedSize = 0;
                                   e.localUncompressedSize = 0;
                               })));
    cases.push_back(fineVictim("DescriptorCrc", "data descriptor, local CRC-32 differs",
                               described([](BuiltEntry& e) { e.localCrc = e.crc ^ 1; })));
    cases.push_back(
        fineVictim("DescriptorCompressedSize", "data descriptor, local compressed size differs",
                   described([](BuiltEntry& e) { e.localCompressedSize = e.compressedSize + 1; })));
    cases.push_back(
        fineVictim("DescriptorUncompressedSize", "data descriptor, local uncompressed size differs",
                   described([](BuiltEntry& e) { e.localUncompressedSize = e.uncompressedSize - 1; })));
    cases.push_back(fineVictim("LocalZip64Agrees", "local sizes in a local ZIP64 extra that agrees",
                               change([](BuiltEntry& e) { e.localZip64 = kZip64Sizes; })));

    // Data that reaches into what follows it. The deflate streams end where
    // they should, so only the stored size says anything is wrong.
    {
        BuiltEntry overrun = deflatedEntry("x/b.txt", kText);  // neither refused nor promised
        BuiltEntry runs = deflatedEntry("r/a.txt", kLong);
        runs.compressedSize += 30;  // into x/b.txt's local header
        cases.push_back({"IntoNextLocalHeader",
                         "compressed size runs into the next local header",
                         {good(), runs, overrun},
                         {"r/a.txt"},
                         {{"ok.txt", kText}},
                         kNoJudge});
    }
    {
        // The outer entry's stored data is the inner entry's whole local
        // record, which the inner central record points into: both read
        // "correctly", overlapping.
        BuiltEntry inner = storedEntry("x/inner.txt", kText);  // neither refused nor promised
        const Bytes innerRecord = localRecord(inner);
        const BuiltEntry outer = storedEntry("r/outer.bin", innerRecord);
        inner.writeLocal = false;
        inner.localHeaderOffset = localRecord(good()).size() + 30 + outer.name.size();
        cases.push_back({"NestedInOtherData",
                         "stored data holds the next entry's local header and data",
                         {good(), outer, inner},
                         {"r/outer.bin"},
                         {{"ok.txt", kText}},
                         kInfoZip});
    }
    {
        BuiltEntry twin = storedEntry("r/dup.txt", kText);
        twin.sharesLocalHeaderOf = 1;
        cases.push_back({"SharedLocalHeaderSameName",
                         "two identical central records, one local header",
                         {good(), storedEntry("r/dup.txt", kText), twin},
                         {"r/dup.txt"},
                         {{"ok.txt", kText}},
                         kInfoZip});
    }
    {
        BuiltEntry second = storedEntry("r/b.txt", kText);
        second.sharesLocalHeaderOf = 1;
        cases.push_back({"SharedLocalHeaderOtherName",
                         "two central records with other names, one local header",
                         {good(), storedEntry("r/a.txt", kText), second},
                         {"r/a.txt", "r/b.txt"},
                         {{"ok.txt", kText}},
                         kInfoZip});
    }
    cases.push_back(refusedVictim("IntoCentralDirectory",
                                  "last entry's compressed size runs into the central directory",
                                  change([](BuiltEntry& e) { e.compressedSize += 10; }), kNoJudge));

    // Extra fields whose blocks do not fit.
    cases.push_back(refusedVictim("CentralExtraOverruns", "central extra block longer than the field",
                                  change([](BuiltEntry& e) { e.centralExtra = overrunningBlock(); }),
                                  kPython));
    cases.push_back(refusedVictim("LocalExtraOverruns", "local extra block longer than the field",
                                  change([](BuiltEntry& e) { e.localExtra = overrunningBlock(); }),
                                  kInfoZip));
    cases.push_back(refusedVictim("CentralExtraOverrunsAfterGoodBlock",
                                  "central extra: a sound block, then one longer than what is left",
                                  change([](BuiltEntry& e) {
                                      e.centralExtra = uidGidBlock();
                                      const Bytes bad = overrunningBlock();
                                      e.centralExtra.insert(e.centralExtra.end(), bad.begin(), bad.end());
                                  }),
                                  kPython));
    cases.push_back(fineVictim("CentralExtraPadding", "central extra: a block, then 3 bytes of padding",
                               change([](BuiltEntry& e) {
                                   e.centralExtra = uidGidBlock();
                                   e.centralExtra.insert(e.centralExtra.end(), {0, 0, 0});
                               })));
    cases.push_back(fineVictim("LocalExtraPadding", "local extra: a block, then 2 bytes of padding",
                               change([](BuiltEntry& e) {
                                   e.localExtra = uidGidBlock();
                                   e.localExtra.insert(e.localExtra.end(), {0, 0});
                               })));
    cases.push_back(fineVictim("ExtrasDiffer", "local and central extras differ, as Info-ZIP writes them",
                               change([](BuiltEntry& e) {
                                   e.localExtra = timestampBlock(true);
                                   e.centralExtra = timestampBlock(false);
                               })));

    // 0xFFFFFFFF with no ZIP64 value behind it.
    cases.push_back(refusedVictim("SizesAllOnesNoZip64", "central sizes 0xFFFFFFFF, no ZIP64 extra",
                                  change([](BuiltEntry& e) {
                                      e.localCompressedSize = e.compressedSize;
                                      e.localUncompressedSize = e.uncompressedSize;
                                      e.compressedSize = kAllOnes;
                                      e.uncompressedSize = kAllOnes;
                                  }),
                                  kNoJudge));
    cases.push_back(
        refusedVictim("OffsetAllOnesNoZip64", "central local header offset 0xFFFFFFFF, no ZIP64 extra",
                      change([](BuiltEntry& e) { e.localHeaderOffset = kAllOnes; }), kPython | kInfoZip));
    cases.push_back(refusedVictim("Zip64ExtraShort", "central sizes 0xFFFFFFFF, ZIP64 extra holds one value",
                                  change([](BuiltEntry& e) {
                                      e.versionNeeded = 45;
                                      e.localCompressedSize = e.compressedSize;
                                      e.localUncompressedSize = e.uncompressedSize;
                                      e.centralExtra = zip64ExtraBlock({e.uncompressedSize});
                                      e.compressedSize = kAllOnes;
                                      e.uncompressedSize = kAllOnes;
                                  }),
                                  kPython | kInfoZip));
    cases.push_back(
        refusedVictim("Zip64ExtraLacksOffset", "central sizes and offset 0xFFFFFFFF, ZIP64 extra has sizes",
                      change([](BuiltEntry& e) {
                          e = withZip64(e, kZip64Sizes, kZip64None);
                          e.localHeaderOffset = kAllOnes;  // not in the extra: centralZip64 lacks it
                      }),
                      kPython | kInfoZip));

    // Plain archives read as always.
    cases.push_back({"Plain",
                     "stored, deflated and a folder, all consistent",
                     {good(), folderEntry("d/"), deflatedEntry("d/z.bin", kLong)},
                     {},
                     {{"ok.txt", kText}, {"d/z.bin", kLong}},
                     kNoJudge});
    return cases;
}

// What python3 zipfile makes of the archive: how many of names it refuses
// to read (open or read raising), or -1 when it could not be asked.
int pythonRefusals(const std::string& archive, const std::vector<std::string>& names)
{
    std::string command =
        "python3 -W ignore -c 'import sys, zipfile\n"
        "bad = 0\n"
        "for name in sys.argv[2:]:\n"
        "    try:\n"
        "        with zipfile.ZipFile(sys.argv[1]) as z:\n"
        "            z.read(name)\n"
        "    except Exception:\n"
        "        bad += 1\n"
        "print(bad)' " +
        shellQuote(archive);
    for (const std::string& name : names)
        command += " " + shellQuote(name);
    std::string output;
    if (runCommand(command, &output) != 0)
        return -1;
    return std::stoi(output);
}

// Every path a list of entry names makes, folders ending with "/".
std::vector<std::string> treeOf(const std::vector<std::string>& names)
{
    std::set<std::string> paths;
    for (const std::string& name : names) {
        for (std::size_t slash = name.find('/'); slash != std::string::npos;
             slash = name.find('/', slash + 1))
            paths.insert(name.substr(0, slash + 1));
        paths.insert(name);
    }
    return std::vector<std::string>(paths.begin(), paths.end());
}

class ConsistencyTest : public ::testing::TestWithParam<ConsistencyCase> {
protected:
    void SetUp() override { writeFile(archive(), buildZip(GetParam().entries)); }

    std::string archive() const { return tmp_ / "in.zip"; }
    std::string destination() const { return tmp_ / "dest"; }

    // The fine entries that come before the first refused one in the
    // central directory: what Extract leaves behind.
    std::vector<std::string> extractedBeforeRefusal() const
    {
        const ConsistencyCase& c = GetParam();
        std::vector<std::string> names;
        for (const BuiltEntry& entry : c.entries) {
            if (std::find(c.refused.begin(), c.refused.end(), entry.name) != c.refused.end())
                break;
            for (const auto& fine : c.fine) {
                if (fine.first == entry.name)
                    names.push_back(entry.name);
            }
        }
        return names;
    }

    TempDir tmp_;
};

// Each refused entry, looked up by name: no call gives a byte of it, and
// nothing is made for it, not even its folder. The lookup makes it the
// current entry, whose extraction then gives -103. (The reader's "error
// -102" line at its end is expected: no entry's data was opened.)
TEST_P(ConsistencyTest, RefusedByEveryLookup)
{
    const std::vector<std::string> nothing;
    for (const std::string& name : GetParam().refused) {
        SCOPED_TRACE(name);
        removeTree(destination());
        {
            UnZipper reader(U(archive()), U(destination()));
            EXPECT_FALSE(reader.ExtractFile(U(name)));
            EXPECT_EQ(listTree(destination()), nothing) << "after ExtractFile";
            EXPECT_EQ(reader.ExtractCurrentFile(), kBadZip);
            EXPECT_EQ(listTree(destination()), nothing) << "after ExtractCurrentFile";
            std::ostringstream stream;
            EXPECT_FALSE(reader.ExtractFileToOStream(U(name), &stream));
            EXPECT_EQ(stream.str(), "");
            EXPECT_EQ(listTree(destination()), nothing) << "after ExtractFileToOStream";
            Bytes buffer = textBytes("untouched");
            EXPECT_FALSE(reader.ExtractFileToBuffer(U(name), &buffer));
            EXPECT_EQ(buffer, textBytes("untouched"));
            EXPECT_EQ(listTree(destination()), nothing) << "after ExtractFileToBuffer";
        }
        EXPECT_FALSE(UnZipper::ExtractOneFile(U(archive()), U(name), U(destination())));
        EXPECT_EQ(listTree(destination()), nothing) << "after ExtractOneFile";
    }
}

// Extract stops at the first refused entry with 0; what came before it
// stays, nothing of the refused entry is made. Without a refused entry it
// extracts everything.
TEST_P(ConsistencyTest, ExtractStopsAtRefusedEntry)
{
    const ConsistencyCase& c = GetParam();
    int result = -1;
    capturedStdout([&] { result = UnZipper::UnZip(U(archive()), U(destination())); });
    if (c.refused.empty()) {
        EXPECT_EQ(result, static_cast<int>(c.entries.size()));
        for (const auto& fine : c.fine)
            EXPECT_EQ(bytesOf(destination() + "/" + fine.first), fine.second) << fine.first;
        return;
    }
    EXPECT_EQ(result, 0);
    const std::vector<std::string> kept = extractedBeforeRefusal();
    EXPECT_EQ(listTree(destination()), treeOf(kept));
    for (const auto& fine : c.fine) {
        if (std::find(kept.begin(), kept.end(), fine.first) != kept.end()) {
            EXPECT_EQ(bytesOf(destination() + "/" + fine.first), fine.second) << fine.first;
        }
    }
}

// Entries next to a refused one, and sound entries that only look odd,
// read byte-exact every way.
TEST_P(ConsistencyTest, FineEntriesRead)
{
    for (const auto& fine : GetParam().fine) {
        SCOPED_TRACE(fine.first);
        removeTree(destination());
        UnZipper reader(U(archive()), U(destination()));
        Bytes buffer;
        EXPECT_TRUE(reader.ExtractFileToBuffer(U(fine.first), &buffer));
        EXPECT_EQ(buffer, fine.second);
        std::ostringstream stream;
        EXPECT_TRUE(reader.ExtractFileToOStream(U(fine.first), &stream));
        EXPECT_EQ(textBytes(stream.str()), fine.second);
        EXPECT_TRUE(reader.ExtractFile(U(fine.first)));
        EXPECT_EQ(bytesOf(destination() + "/" + fine.first), fine.second);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ConsistencyTest, ::testing::ValuesIn(consistencyCases()),
                         [](const ::testing::TestParamInfo<ConsistencyCase>& info) {
                             return info.param.name;
                         });

// The rows an outside tool judges: the sound archives, and the defects that
// at least one tool checks for itself.
std::vector<ConsistencyCase> judgedCases()
{
    std::vector<ConsistencyCase> judged;
    for (ConsistencyCase& c : consistencyCases()) {
        if (c.refused.empty() || c.refusedBy != kNoJudge)
            judged.push_back(std::move(c));
    }
    return judged;
}

class JudgedConsistencyTest : public ConsistencyTest {};

// Outside tools as judges: python3 zipfile and unzip -t read every sound
// archive here, and refuse the defects they check for themselves (python
// compares names and parses central extras; unzip compares names, method
// and CRC, parses local extras and finds overlapping records).
TEST_P(JudgedConsistencyTest, ToolsAgree)
{
    const ConsistencyCase& c = GetParam();
    const bool sound = c.refused.empty();
    bool judged = false;
    if (haveProgram("python3") && (sound || (c.refusedBy & kPython))) {
        judged = true;
        if (sound) {
            std::vector<std::string> names;
            for (const auto& fine : c.fine)
                names.push_back(fine.first);
            EXPECT_EQ(pythonRefusals(archive(), names), 0) << "python3 zipfile";
        } else {
            EXPECT_EQ(pythonRefusals(archive(), c.refused), static_cast<int>(c.refused.size()))
                << "python3 zipfile";
        }
    }
    if (haveProgram("unzip") && (sound || (c.refusedBy & kInfoZip))) {
        judged = true;
        const int status = runCommand("unzip -t -qq " + shellQuote(archive()));
        if (sound)
            EXPECT_EQ(status, 0) << "unzip -t";
        else
            EXPECT_NE(status, 0) << "unzip -t";
    }
    if (!judged)
        GTEST_SKIP() << "python3 or unzip not installed";
}

INSTANTIATE_TEST_SUITE_P(Rows, JudgedConsistencyTest, ::testing::ValuesIn(judgedCases()),
                         [](const ::testing::TestParamInfo<ConsistencyCase>& info) {
                             return info.param.name;
                         });

}  // namespace
