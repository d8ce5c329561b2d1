#!/usr/bin/env bash
# A client of the installed package alone calls one function of each family
# of the library's plain interface: zlib, minizip's zip and unzip,
# fill_fopen_filefunc (which must hand out the library's seven stdio
# functions, not minizip's private ones), the version symbols,
# unzAttach/unzDetach, and one orvel::zip function. The client is built
# twice: through find_package(Kestova) and through pkg-config. A plain C
# file checks that the boundary headers compile as C.
#
#   client_interface_test.sh <source dir> <build dir> <cmake>
set -euo pipefail
build_dir=$2
cmake_command=${3:-cmake}
here=$(cd "$(dirname "$0")" && pwd)
# The build's own compilers and sanitizer flags, for the client too.
# shellcheck source=client/settings.sh
source "$here/client/settings.sh"
client_settings "$build_dir" client

prefix="$work/prefix"
"$cmake_command" --install "$build_dir" --prefix "$prefix" >/dev/null

mkdir -p "$work/client"
cat > "$work/client/c_headers.c" <<'C'
/* The boundary headers as a C client sees them. */
#include <zip/stdio_filefunc.h>
#include <zip/unzattach.h>
#include <zip/version.h>

int boundaryHeadersCompileAsC(void)
{
    zlib_filefunc_def table;
    unzFile handle = NULL;
    fill_fopen_filefunc(&table);
    return table.zopen_file == fopen_file_func && unzDetach(&handle) == NULL &&
           KestovaVersionString[0] == '@' && KestovaVersionNumber > 0.0 &&
           unzAttach(NULL, &table) == NULL;
}
C

cat > "$work/client/client.cpp" <<'CPP'
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <zip/stdio_filefunc.h>
#include <zip/unzattach.h>
#include <zip/version.h>
#include <zip/zip.h>

extern "C" int boundaryHeadersCompileAsC(void);

namespace {

int failures = 0;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::printf("FAIL: %s\n", what);
        ++failures;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string folder = argv[1];
    const std::string expectedZlib = argv[2];
    const std::string archive = folder + "/client.zip";

    // zlib: the version of the zlib actually linked, and a checksum.
    check(expectedZlib == zlibVersion(), "zlibVersion() reports the linked zlib");
    check(std::strcmp(zlibVersion(), ZLIB_VERSION) == 0, "zlibVersion() matches the zlib header");
    check(crc32(0, reinterpret_cast<const Bytef*>("123456789"), 9) == 0xCBF43926ul, "zlib crc32");

    // The library's own C++ interface.
    const unsigned char digits[] = "123456789";
    check(orvel::zip::CalculateCrc32(0, digits, 9) == 0xCBF43926ul, "orvel::zip::CalculateCrc32");

    // minizip's zip interface, through the stdio table.
    zlib_filefunc_def table;
    std::memset(&table, 0, sizeof table);
    fill_fopen_filefunc(&table);
    zipFile writer = zipOpen2(archive.c_str(), APPEND_STATUS_CREATE, nullptr, &table);
    check(writer != nullptr, "zipOpen2");
    if (writer == nullptr)
        return 1;
    zip_fileinfo info;
    std::memset(&info, 0, sizeof info);
    check(zipOpenNewFileInZip(writer, "entry.txt", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9) == ZIP_OK,
          "zipOpenNewFileInZip");
    check(zipWriteInFileInZip(writer, "client data", 11) == ZIP_OK, "zipWriteInFileInZip");
    check(zipCloseFileInZip(writer) == ZIP_OK, "zipCloseFileInZip");
    check(zipClose(writer, nullptr) == ZIP_OK, "zipClose");

    // minizip's unzip interface.
    unzFile reader = unzOpen(archive.c_str());
    check(reader != nullptr, "unzOpen");
    if (reader != nullptr) {
        unz_global_info global;
        check(unzGetGlobalInfo(reader, &global) == UNZ_OK && global.number_entry == 1, "unzGetGlobalInfo");
        check(unzClose(reader) == UNZ_OK, "unzClose");
    }

    // fill_fopen_filefunc filled the table with the library's seven
    // functions, in member order: the same addresses the loader gives for
    // those names in libKestova.
    void* kestova = dlopen("libKestova.so.1", RTLD_NOW | RTLD_NOLOAD);
    check(kestova != nullptr, "libKestova.so.1 is loaded");
    if (kestova != nullptr) {
        const void* installed[] = {
            reinterpret_cast<const void*>(table.zopen_file), reinterpret_cast<const void*>(table.zread_file),
            reinterpret_cast<const void*>(table.zwrite_file), reinterpret_cast<const void*>(table.ztell_file),
            reinterpret_cast<const void*>(table.zseek_file), reinterpret_cast<const void*>(table.zclose_file),
            reinterpret_cast<const void*>(table.zerror_file)};
        const char* names[] = {"fopen_file_func", "fread_file_func", "fwrite_file_func", "ftell_file_func",
                               "fseek_file_func", "fclose_file_func", "ferror_file_func"};
        for (int i = 0; i < 7; ++i) {
            const void* ours = dlsym(kestova, names[i]);
            check(ours != nullptr && ours == installed[i], names[i]);
        }
        check(dlsym(kestova, "fill_fopen_filefunc") == reinterpret_cast<void*>(&fill_fopen_filefunc),
              "fill_fopen_filefunc is the library's");
        check(table.opaque == nullptr, "fill_fopen_filefunc leaves opaque null");
        Dl_info where;
        check(dladdr(reinterpret_cast<void*>(table.zopen_file), &where) != 0 && where.dli_fname != nullptr &&
                  std::strstr(where.dli_fname, "libKestova") != nullptr,
              "the stdio functions live in libKestova");
    }

    // The version symbols.
    const char text[] = "@(#)PROGRAM:Kestova  PROJECT:kestova-19.3.252\n";
    check(std::memcmp(KestovaVersionString, text, sizeof text) == 0, "KestovaVersionString");
    check(KestovaVersionNumber == 19.3, "KestovaVersionNumber");

    // unzAttach and unzDetach on a stream the client holds.
    std::FILE* file = std::fopen(archive.c_str(), "rb");
    check(file != nullptr, "fopen");
    if (file != nullptr) {
        unzFile attached = unzAttach(file, &table);
        check(attached != nullptr, "unzAttach");
        if (attached != nullptr) {
            char buffer[32] = {};
            check(unzLocateFile(attached, "entry.txt", 1) == UNZ_OK, "unzLocateFile on an attached handle");
            check(unzOpenCurrentFile(attached) == UNZ_OK, "unzOpenCurrentFile");
            check(unzReadCurrentFile(attached, buffer, sizeof buffer) == 11 &&
                      std::strcmp(buffer, "client data") == 0,
                  "unzReadCurrentFile");
            check(unzCloseCurrentFile(attached) == UNZ_OK, "unzCloseCurrentFile");
            check(unzDetach(&attached) == file && attached == nullptr, "unzDetach hands the stream back");
        }
        check(std::fclose(file) == 0, "the stream is still open after unzDetach");
    }

    check(boundaryHeadersCompileAsC() == 1, "the boundary headers work from C");

    if (failures == 0)
        std::printf("client: every family reached\n");
    return failures == 0 ? 0 : 1;
}
CPP

expected_zlib=$(pkg-config --modversion zlib)

# 1. CMake package.
cat > "$work/client/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(KestovaClient C CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(Kestova CONFIG REQUIRED)
add_executable(client client.cpp c_headers.c)
target_compile_options(client PRIVATE -Wall -Wextra -Werror)
target_link_libraries(client PRIVATE Kestova::Kestova ${CMAKE_DL_LIBS})
CMAKE
"$cmake_command" -S "$work/client" -B "$work/client-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  "${client_cmake[@]}" >/dev/null
"$cmake_command" --build "$work/client-cmake" >/dev/null
mkdir -p "$work/run-cmake"
"$work/client-cmake/client" "$work/run-cmake" "$expected_zlib"

# 2. pkg-config.
# The libraries' folder is lib, or lib/<triplet> on Debian.
PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name kestova.pc | head -n 1)")
export PKG_CONFIG_PATH
pkg-config --exists kestova
libdir=$(pkg-config --variable=libdir kestova)
read -r -a cflags <<<"$(pkg-config --cflags kestova)"
read -r -a libs <<<"$(pkg-config --libs kestova)"
"$client_cc" -Wall -Wextra -Werror $client_flags "${cflags[@]}" -c "$work/client/c_headers.c" -o "$work/c_headers.o"
"$client_cxx" -std=c++17 -Wall -Wextra -Werror $client_flags "${cflags[@]}" "$work/client/client.cpp" \
  "$work/c_headers.o" -o "$work/client-pc" "${libs[@]}" -ldl -Wl,-rpath,"$libdir"
mkdir -p "$work/run-pc"
"$work/client-pc" "$work/run-pc" "$expected_zlib"

echo "client interface: passed with find_package and with pkg-config"
