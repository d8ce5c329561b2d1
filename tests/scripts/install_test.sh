#!/usr/bin/env bash
# Installs the package into a temporary prefix, moves the installed tree
# elsewhere, and builds the client of client/ against it twice: through the
# CMake package (find_package + Kestova::Kestova) and through pkg-config.
# The client writes an archive with the writer and reads it with the reader,
# zlib and minizip, which reach it through Kestova's interface alone.
#
#   install_test.sh <source dir> <build dir> <cmake>
set -euo pipefail
source_dir=$1
build_dir=$2
cmake_command=${3:-cmake}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=client/settings.sh
source "$here/client/settings.sh"
client_settings "$build_dir" install

"$cmake_command" --install "$build_dir" --prefix "$work/staging" >/dev/null
# A relocated tree must still be right: nothing may point back at the staging prefix.
mv "$work/staging" "$work/prefix"
prefix="$work/prefix"

echo "== CMake package"
"$cmake_command" -S "$here/client" -B "$work/client-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  "${client_cmake[@]}" >/dev/null
"$cmake_command" --build "$work/client-cmake" >/dev/null
"$work/client-cmake/client" "$work/cmake.zip"

echo "== pkg-config"
pc_dir=$(dirname "$(find "$prefix" -name kestova.pc | head -n 1)")
flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs kestova)
libdir=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --variable=libdir kestova)
case "$libdir" in
  "$prefix"/*) ;;
  *) echo "libdir $libdir is not inside the installed prefix"; exit 1 ;;
esac
# shellcheck disable=SC2086
"$client_cxx" -std=c++17 $client_flags "$here/client/client.cpp" -o "$work/pc-client" $flags \
  -Wl,-rpath,"$libdir"
"$work/pc-client" "$work/pkgconfig.zip"

# The tool, linked statically, needs no library of the prefix; linked with
# the shared libraries, it finds those of its own relocated prefix.
if [ -e "$prefix/bin/kestova" ]; then
  echo "== kestova tool"
  "$prefix/bin/kestova" --version
  found=$(ldd "$prefix/bin/kestova" | awk '$1 == "libKestova.so.1" { print $3 }')
  if grep -qx 'KESTOVA_STATIC_TOOL:BOOL=OFF' "$build_dir/CMakeCache.txt"; then
    case "$found" in
      "$prefix"/*) ;;
      *) echo "the installed tool loads libKestova.so.1 from '$found', not from its prefix"; exit 1 ;;
    esac
  elif [ -n "$found" ]; then
    echo "the installed static tool loads libKestova.so.1 from '$found'"
    exit 1
  fi
fi
echo "install test passed (source $source_dir)"
