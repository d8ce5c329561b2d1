// A client of Kestova as its users build one: it writes an archive with the
// writer, reads it back with the reader, then with zlib and minizip, which
// reach it through Kestova's interface alone. The scripts beside it build
// it against an installed tree, the Debian packages and the source tree.
//
//   client <archive to write>
#include <cstdio>
#include <cstring>
#include <vector>

#include <minizip/unzip.h>
#include <zlib.h>
#include <zip/zip.h>

using orvel::utils::orvel_ustring;
using orvel::zip::UnZipper;
using orvel::zip::Zipper;

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const char text[] = "hello from a client of the library";
    const std::vector<unsigned char> data(text, text + sizeof text - 1);
    {
        Zipper zipper(orvel_ustring(argv[1]), orvel_ustring(""), false);
        if (!zipper.IsOpen() ||
            !zipper.AddBufferToZip(orvel_ustring("hello.txt"), data, Zipper::BestCompression))
            return 3;
    }

    // The library's own reader.
    std::vector<unsigned char> back;
    UnZipper reader(orvel_ustring(argv[1]), orvel_ustring(""));
    const bool ours = reader.ExtractFileToBuffer(orvel_ustring("hello.txt"), &back) && back == data;

    // minizip and zlib, as the client links them through Kestova.
    unzFile archive = unzOpen(argv[1]);
    if (archive == nullptr || unzLocateFile(archive, "hello.txt", 1) != UNZ_OK ||
        unzOpenCurrentFile(archive) != UNZ_OK)
        return 4;
    char buffer[100] = {};
    const int got = unzReadCurrentFile(archive, buffer, sizeof buffer);
    const bool same =
        got == static_cast<int>(sizeof text - 1) && std::memcmp(buffer, text, sizeof text - 1) == 0;
    const bool crcOk = unzCloseCurrentFile(archive) == UNZ_OK;
    unzClose(archive);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(text), sizeof text - 1);
    const bool sameCrc = orvel::zip::CalculateCrc32(0, data.data(), static_cast<int>(data.size())) == crc;
    const bool ok = ours && same && crcOk && sameCrc;
    std::printf("zlib %s, crc %08lx, read back %s\n", zlibVersion(), crc, ok ? "ok" : "FAILED");
    return ok ? 0 : 5;
}
