// One job of the library, for the fault-injection runner: "setup" lays out
// what the job starts from in a folder, "run" does the job there with the
// shim's counter armed around it, and prints what the library answered:
//
//   fault_driver <job> setup <folder>
//   fault_driver <job> run <folder>    prints "result R code C errno E"
//
// Only the job's own calls are counted: the shim is armed after the paths
// are made and disarmed before anything is printed or written.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <zip/zip.h>

using orvel::utils::orvel_ustring;
using orvel::zip::Error;
using orvel::zip::ErrorCode;
using orvel::zip::UnZipper;
using orvel::zip::Zipper;

namespace {

using Bytes = std::vector<unsigned char>;

// What the job answered: its result, and the first failure it reported.
struct Outcome {
    // Stays false on an early return, so a job that never got as far as closing its archive
    // reports failure without setting it.
    bool result = false;
    Error error;
};

orvel_ustring U(const std::string& bytes)
{
    return orvel_ustring(bytes);
}

// A linear congruential generator: each step's state feeds the next, so the same count, seed and
// alphabet always give the same bytes. An alphabet of 256 gives whole bytes, a smaller one that
// many letters from 'a', so 4 gives 'a' to 'd'. It must not be 0, since it is a divisor.
Bytes pseudoRandom(std::size_t count, std::uint32_t seed, unsigned alphabet)
{
    Bytes data(count);
    for (auto& byte : data) {
        seed = seed * 1103515245u + 12345u;
        // Both branches take high bits of the state, as the low bits of such a generator repeat
        // after short cycles. From seed 7 the first state is 3429651764, and its top byte is 204.
        byte = static_cast<unsigned char>(alphabet == 256 ? seed >> 24 : 'a' + (seed >> 16) % alphabet);
    }
    return data;
}

// Highly compressible text that is still not one plain repetition: in blocks 0, 3, 6 and so on of
// 4096 bytes each '7' becomes '8'. Byte 3 is therefore '8' ("2028"), while the copies of the line
// inside block 1 keep "2027". The last line is cut wherever count ends.
Bytes repeatedLines(std::size_t count)
{
    const std::string line = "2027-01-05 02:00:00 worker 7 finished a task in 12 ms\n";
    Bytes data(count);
    for (std::size_t i = 0; i < count; ++i)
        data[i] = static_cast<unsigned char>(line[i % line.size()] +
                                             (i / 4096 % 3 == 0 && line[i % line.size()] == '7'));
    return data;
}

Bytes text(const std::string& words)
{
    return Bytes(words.begin(), words.end());
}

// Files get a fixed date, so that every copy of the setup makes the same
// archive.
void writeFile(const std::string& path, const Bytes& data, mode_t mode = 0644)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement. A named
    // stream still open below could write its data after utimes and move the date again. The
    // explicit chmod gives the exact mode whatever the umask is.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    ::chmod(path.c_str(), mode);
    const timeval times[2] = {{1700000000, 0}, {1700000000, 0}};
    ::utimes(path.c_str(), times);
}

// Makes one level only, so parents have to come first. The result is ignored, which lets a folder
// that already exists pass.
void makeFolder(const std::string& path)
{
    ::mkdir(path.c_str(), 0755);
}

void writeTree(const std::string& folder)
{
    makeFolder(folder + "/src");
    makeFolder(folder + "/src/tree");
    makeFolder(folder + "/src/tree/sub");
    makeFolder(folder + "/src/tree/sub/deeper");
    makeFolder(folder + "/src/tree/empty");
    writeFile(folder + "/src/tree/a.txt", text("the first file of the tree\n"));
    // Bytes over all 256 values barely compress, while the four-letter c.txt next to it needs
    // about two bits a byte, so the tree holds both kinds of data.
    writeFile(folder + "/src/tree/sub/b.bin", pseudoRandom(200000, 7, 256));
    writeFile(folder + "/src/tree/sub/c.txt", pseudoRandom(60000, 8, 4));
    // An empty file, to go with the empty folder above: entries with no data at all.
    writeFile(folder + "/src/tree/sub/deeper/d.txt", Bytes());
    // Enough small files for the workers to read ahead of the writer.
    makeFolder(folder + "/src/tree/many");
    // The seed changes with i, so the eight files have the same size but different content.
    for (unsigned i = 0; i < 8; ++i)
        writeFile(folder + "/src/tree/many/" + std::to_string(i) + ".txt", pseudoRandom(5000, 20 + i, 8));
}

// The archive the reading jobs read, made by the library itself.
void writeReadArchive(const std::string& folder)
{
    Zipper zipper(U(folder + "/arc.zip"), U(""), false);
    // Entry names matter here: a.txt, sub/b.txt and big.log also exist in the destination folder
    // and get replaced, while sub/c.bin is new there. extractFiles and extractBuffer ask for
    // entries by these names.
    zipper.AddBufferToZip(U("a.txt"), text("a new a.txt\n"), Zipper::DefaultCompression);
    zipper.AddBufferToZip(U("sub/b.txt"), pseudoRandom(70000, 3, 6), Zipper::DefaultCompression);
    zipper.AddBufferToZip(U("sub/c.bin"), pseudoRandom(150000, 4, 256), Zipper::FastCompression);
    // Over 8 MiB deflated: extracted through mappings.
    zipper.AddBufferToZip(U("big.log"), repeatedLines(9 << 20), Zipper::DefaultCompression);
    // By ZIP convention a name ending in a slash is a folder entry, hence the empty data.
    zipper.AddBufferToZip(U("empty/"), Bytes(), Zipper::DefaultCompression);
    zipper.CloseZip();
}

// Fills the destination with old content that differs from the archive's, so whoever inspects the
// folder after a run can tell an old file from a new one. keep.txt matches no entry.
void writeExtractionDestination(const std::string& folder)
{
    makeFolder(folder + "/out");
    makeFolder(folder + "/out/sub");
    writeFile(folder + "/out/a.txt", text("the old a.txt\n"));
    // Mode 0600 instead of the default 0644 makes this file's permissions recognisable after it is
    // replaced.
    writeFile(folder + "/out/sub/b.txt", text("the old b.txt\n"), 0600);
    writeFile(folder + "/out/big.log", text("the old big.log\n"));
    writeFile(folder + "/out/keep.txt", text("not in the archive\n"));
}

void writeGzip(const std::string& path, const Bytes& data)
{
    gzFile file = gzopen(path.c_str(), "wb6");
    gzwrite(file, data.data(), static_cast<unsigned>(data.size()));
    gzclose(file);
}

// A member whose header carries its own CRC (FHCRC), which sends it
// through zlib's streaming rather than libdeflate's mapped decoding.
void writeGzipWithHeaderCrc(const std::string& path, const Bytes& data)
{
    Bytes file = {0x1f, 0x8b, 8, 2, 0, 0, 0, 0, 0, 3};
    // Taken while the vector holds just the fixed header. The stored header CRC is the low 16 bits
    // of this CRC-32, low byte first: 0x12345678 would be stored as 0x78, 0x56.
    const uLong headerCrc = crc32(0, file.data(), static_cast<uInt>(file.size()));
    file.push_back(static_cast<unsigned char>(headerCrc));
    file.push_back(static_cast<unsigned char>(headerCrc >> 8));
    z_stream stream{};
    // Negative window bits ask zlib for raw deflate data without its own header and trailer,
    // because the gzip framing around it is written by hand here.
    deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialised stream. Its worst-case size is what lets the single
    // deflate call with Z_FINISH complete.
    Bytes deflated(deflateBound(&stream, data.size()));
    stream.next_in = const_cast<unsigned char*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = deflated.data();
    stream.avail_out = static_cast<uInt>(deflated.size());
    deflate(&stream, Z_FINISH);
    deflated.resize(stream.total_out);
    deflateEnd(&stream);
    file.insert(file.end(), deflated.begin(), deflated.end());
    const uLong dataCrc = crc32(0, data.data(), static_cast<uInt>(data.size()));
    // The gzip trailer: CRC-32 of the uncompressed data, then its length, each as four bytes with
    // the low byte first. A length of 600000 is 0x000927C0 and is written as C0 27 09 00.
    for (const uLong field : {dataCrc, static_cast<uLong>(data.size())})
        for (int shift = 0; shift < 32; shift += 8)
            file.push_back(static_cast<unsigned char>(field >> shift));
    writeFile(path, file);
}

// Each job: how its folder starts, and the job itself.
struct Job {
    // Setup and run happen in separate processes, so whatever run needs from setup must be in the
    // folder.
    std::function<void(const std::string&)> setup;
    // Called between arming and disarming: any file call made in here, even by the destructors of
    // its locals, shifts the call numbers.
    std::function<Outcome(const std::string&)> run;
};

// The first failure of a Zipper's calls, kept while later calls go on.
void keepFirst(Outcome* outcome, bool succeeded, const Error& error)
{
    if (!succeeded && outcome->error.code == ErrorCode::None)
        outcome->error = error;
}

// A writer as an application drives one: every step, then the archive kept
// only when all of them succeeded, dropped otherwise.
Outcome closeOrDiscard(Zipper* zipper, Outcome outcome)
{
    // Decides by the recorded error and not by outcome.result, which the callers have not set yet.
    // The outcome is a copy, so callers must use the returned one.
    if (outcome.error.code != ErrorCode::None) {
        zipper->Discard();
        outcome.result = false;
        return outcome;
    }
    outcome.result = zipper->CloseZip();
    // Closing can fail too, and then its error is the first one, since none was recorded before
    // this point.
    keepFirst(&outcome, outcome.result, zipper->LastError());
    return outcome;
}

Outcome createTree(const std::string& folder)
{
    Outcome outcome;
    outcome.result = Zipper::FileorFolder(U(folder + "/src/tree"), U(folder + "/src"), false, true,
                                          orvel::zip::ProgressCallback(), &outcome.error);
    return outcome;
}

Outcome createOver(const std::string& folder)
{
    Outcome outcome;
    Zipper zipper(U(folder + "/out.zip"), U(folder + "/src"), false);
    keepFirst(&outcome, zipper.IsOpen(), zipper.LastError());
    if (!zipper.IsOpen())
        return outcome;
    keepFirst(&outcome, zipper.AddFileorFolderToZip(U(folder + "/src/tree"), true), zipper.LastError());
    return closeOrDiscard(&zipper, outcome);
}

// Both additions are attempted even when the first fails. keepFirst holds on to the first error,
// and one failure is enough for closeOrDiscard to drop the whole archive.
Outcome append(const std::string& folder)
{
    Outcome outcome;
    Zipper zipper(U(folder + "/arc.zip"), U(folder + "/src"), true);
    keepFirst(&outcome, zipper.IsOpen(), zipper.LastError());
    if (!zipper.IsOpen())
        return outcome;
    // Built in memory, so it adds no file-system call of its own to the count.
    const Bytes added = pseudoRandom(90000, 11, 10);
    keepFirst(&outcome, zipper.AddBufferToZip(U("new/buffer.txt"), added, Zipper::DefaultCompression),
              zipper.LastError());
    keepFirst(&outcome, zipper.AddFileToZip(U(folder + "/src/extra.log"), true), zipper.LastError());
    return closeOrDiscard(&zipper, outcome);
}

Outcome unzipOver(const std::string& folder)
{
    Outcome outcome;
    outcome.result = UnZipper::UnZip(U(folder + "/arc.zip"), U(folder + "/out"),
                                     orvel::zip::ProgressCallback(), &outcome.error) != 0;
    return outcome;
}

// With a progress callback every entry streams, the large one too.
Outcome unzipStreamed(const std::string& folder)
{
    Outcome outcome;
    outcome.result = UnZipper::UnZip(
                         U(folder + "/arc.zip"), U(folder + "/out"),
                         [](const orvel::zip::Progress&) { return true; }, &outcome.error) != 0;
    return outcome;
}

// One UnZipper serves both entries, and the second is tried even after the first fails.
Outcome extractFiles(const std::string& folder)
{
    Outcome outcome;
    UnZipper unzipper(U(folder + "/arc.zip"), U(folder + "/out"));
    keepFirst(&outcome, unzipper.ExtractFile(U("big.log")), unzipper.LastError());
    keepFirst(&outcome, unzipper.ExtractFile(U("sub/b.txt")), unzipper.LastError());
    outcome.result = outcome.error.code == ErrorCode::None;
    return outcome;
}

// The buffer is written out once the counting has stopped.
Bytes extractedBuffer;

Outcome extractBuffer(const std::string& folder)
{
    Outcome outcome;
    // Known content beforehand shows, in the buffer.out that main writes, what a failed extraction
    // leaves in the caller's buffer.
    extractedBuffer = text("what the buffer held before");
    UnZipper unzipper(U(folder + "/arc.zip"));
    outcome.result = unzipper.ExtractFileToBuffer(U("sub/c.bin"), &extractedBuffer);
    outcome.error = unzipper.LastError();
    return outcome;
}

// Shared by the gunzip and gunzip_streamed jobs; how in.gz was written in their setups decides
// which decoder is used.
Outcome gunzip(const std::string& folder)
{
    Outcome outcome;
    outcome.result =
        orvel::zip::ExtractGzippedFile(U(folder + "/in.gz"), U(folder + "/out.txt"), &outcome.error);
    return outcome;
}

std::map<std::string, Job> jobs()
{
    std::map<std::string, Job> all;
    all["create_tree"] = {writeTree, createTree};
    all["create_over"] = {[](const std::string& folder) {
                              writeTree(folder);
                              // An archive already stands where createOver writes, with one entry
                              // that is not in the tree. It is closed before the chmod, so 0640
                              // lands on the finished file.
                              Zipper old(U(folder + "/out.zip"), U(""), false);
                              old.AddBufferToZip(U("old.txt"), text("the old archive\n"),
                                                 Zipper::DefaultCompression);
                              old.CloseZip();
                              ::chmod((folder + "/out.zip").c_str(), 0640);
                          },
                          createOver};
    all["append"] = {[](const std::string& folder) {
                         makeFolder(folder + "/src");
                         // Over 8 MiB: compressed in slices.
                         writeFile(folder + "/src/extra.log", repeatedLines(9 << 20));
                         Zipper old(U(folder + "/arc.zip"), U(""), false);
                         old.AddBufferToZip(U("one.txt"), text("first entry\n"), Zipper::DefaultCompression);
                         old.AddBufferToZip(U("two.bin"), pseudoRandom(40000, 5, 256),
                                            Zipper::DefaultCompression);
                         old.CloseZip();
                     },
                     append};
    // The four reading jobs start from identical folders, so their results can be compared.
    const auto readSetup = [](const std::string& folder) {
        writeReadArchive(folder);
        writeExtractionDestination(folder);
    };
    all["unzip_over"] = {readSetup, unzipOver};
    all["extract_file"] = {readSetup, extractFiles};
    all["extract_buffer"] = {readSetup, extractBuffer};
    all["unzip_streamed"] = {readSetup, unzipStreamed};
    all["gunzip_streamed"] = {[](const std::string& folder) {
                                  writeGzipWithHeaderCrc(folder + "/in.gz", repeatedLines(600000));
                                  writeFile(folder + "/out.txt", text("the old output\n"));
                              },
                              gunzip};
    all["gunzip"] = {[](const std::string& folder) {
                         writeGzip(folder + "/in.gz", repeatedLines(600000));
                         writeFile(folder + "/out.txt", text("the old output\n"));
                     },
                     gunzip};
    return all;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto all = jobs();
    // The argument count is tested first, as the later conditions read argv[1] and argv[2].
    if (argc != 4 || all.count(argv[1]) == 0 ||
        (std::strcmp(argv[2], "setup") != 0 && std::strcmp(argv[2], "run") != 0)) {
        std::fprintf(stderr, "usage: %s <job> setup|run <folder>; jobs:", argv[0]);
        for (const auto& job : all)
            std::fprintf(stderr, " %s", job.first.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    const Job& job = all.at(argv[1]);
    const std::string folder = argv[3];
    if (std::strcmp(argv[2], "setup") == 0) {
        makeFolder(folder);
        job.setup(folder);
        return 0;
    }
    // Looked up at run time, so the driver links without the shim and setup works without it being
    // loaded.
    const auto arm = reinterpret_cast<void (*)()>(::dlsym(RTLD_DEFAULT, "kestova_fault_arm"));
    const auto disarm = reinterpret_cast<long (*)()>(::dlsym(RTLD_DEFAULT, "kestova_fault_disarm"));
    if (arm == nullptr || disarm == nullptr) {
        std::fprintf(stderr, "%s: run with the fault shim in LD_PRELOAD\n", argv[0]);
        return 2;
    }
    // The job table and the folder string are already built, leaving nothing but the job itself
    // between the two calls.
    arm();
    const Outcome outcome = job.run(folder);
    disarm();
    if (std::strcmp(argv[1], "extract_buffer") == 0)
        writeFile(folder + "/buffer.out", extractedBuffer);
    std::printf("result %d code %d errno %d message %s\n", outcome.result ? 1 : 0,
                static_cast<int>(outcome.error.code), outcome.error.systemError,
                outcome.error.message().c_str());
    // A failed job still exits with 0, its failure being in the printed line. Status 2 means that
    // the job was never started.
    return 0;
}
