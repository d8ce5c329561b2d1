#!/usr/bin/env bash
# Installs the package into a temporary prefix, moves the installed tree
# elsewhere, and builds a small client against it twice: through the CMake
# package (find_package + Kestova::Kestova) and through pkg-config. The
# client writes an archive with the writer and reads it with zlib and
# minizip, which reach it through Kestova's interface alone.
#
#   install_test.sh <source dir> <build dir> <cmake>
set -euo pipefail
source_dir=$1
build_dir=$2
cmake_command=${3:-cmake}

work=$(mktemp -d "${TMPDIR:-/tmp}/kestova-install-XXXXXX")
trap 'rm -rf "$work"' EXIT

"$cmake_command" --install "$build_dir" --prefix "$work/staging" >/dev/null
# A relocated tree must still be right: nothing may point back at the staging prefix.
mv "$work/staging" "$work/prefix"
prefix="$work/prefix"

extra_flags=""
if grep -q '^KESTOVA_SANITIZE:BOOL=ON' "$build_dir/CMakeCache.txt"; then
  extra_flags="-fsanitize=address,undefined"
fi

mkdir -p "$work/client"
cat > "$work/client/client.cpp" <<'CPP'
#include <cstdio>
#include <cstring>
#include <vector>

#include <minizip/unzip.h>
#include <zlib.h>
#include <zip/zip.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const char text[] = "hello from an installed client";
    {
        orvel::zip::Zipper zipper(orvel::utils::orvel_ustring(argv[1]), orvel::utils::orvel_ustring(""), false);
        std::vector<unsigned char> data(text, text + sizeof text - 1);
        if (!zipper.AddBufferToZip(orvel::utils::orvel_ustring("hello.txt"), data,
                                   orvel::zip::Zipper::BestCompression))
            return 3;
    }
    unzFile archive = unzOpen(argv[1]);
    if (archive == nullptr || unzLocateFile(archive, "hello.txt", 1) != UNZ_OK ||
        unzOpenCurrentFile(archive) != UNZ_OK)
        return 4;
    char buffer[100] = {};
    const int got = unzReadCurrentFile(archive, buffer, sizeof buffer);
    const bool same = got == static_cast<int>(sizeof text - 1) && std::memcmp(buffer, text, sizeof text - 1) == 0;
    const bool crcOk = unzCloseCurrentFile(archive) == UNZ_OK;
    unzClose(archive);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(text), sizeof text - 1);
    std::printf("zlib %s, crc %08lx, read back %s\n", zlibVersion(), crc, same && crcOk ? "ok" : "FAILED");
    return same && crcOk ? 0 : 5;
}
CPP
cat > "$work/client/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(KestovaClient CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(Kestova CONFIG REQUIRED)
add_executable(client client.cpp)
target_link_libraries(client PRIVATE Kestova::Kestova)
CMAKE

echo "== CMake package"
"$cmake_command" -S "$work/client" -B "$work/client/build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="$extra_flags" -DCMAKE_EXE_LINKER_FLAGS="$extra_flags" >/dev/null
"$cmake_command" --build "$work/client/build" >/dev/null
"$work/client/build/client" "$work/cmake.zip"

echo "== pkg-config"
pc_dir=$(dirname "$(find "$prefix" -name kestova.pc | head -n 1)")
flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs kestova)
libdir=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --variable=libdir kestova)
case "$libdir" in
  "$prefix"/*) ;;
  *) echo "libdir $libdir is not inside the installed prefix"; exit 1 ;;
esac
# shellcheck disable=SC2086
c++ -std=c++17 $extra_flags "$work/client/client.cpp" -o "$work/client/pc-client" $flags -Wl,-rpath,"$libdir"
"$work/client/pc-client" "$work/pkgconfig.zip"
echo "install test passed"
