#!/usr/bin/env bash
# The Debian packages of this build folder: cpack -G DEB makes libkestova1,
# libkestova-dev and kestova-tools, whose control fields must name their
# dependencies and whose files must split as runtime, development files and
# the command do, the libraries and the package files in Debian's multiarch
# folder (/usr/lib/x86_64-linux-gnu on amd64). All are unpacked into a
# scratch root (dpkg-deb -x: no root, nothing installed), the client of
# client/ is built against that tree through the CMake package and through
# pkg-config, then run on the unpacked libraries alone; the tool, linked
# statically, runs without them.
#
#   package_test.sh <source dir> <build dir> <cmake>
set -euo pipefail
build_dir=$2
cmake_command=${3:-cmake}
cpack_command="$(dirname "$cmake_command")/cpack"
[ -x "$cpack_command" ] || cpack_command=cpack
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=client/settings.sh
source "$here/client/settings.sh"
client_settings "$build_dir" package
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")

for tool in dpkg-deb dpkg-architecture pkg-config; do
  if ! command -v "$tool" >/dev/null; then
    echo "package test: $tool missing"
    exit 1
  fi
done

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The packages of the tree as built: nothing is compiled again.
"$cpack_command" --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/packages" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  exit 1
}
runtime=$(find "$work/packages" -maxdepth 1 -name "libkestova1_${version}_*.deb")
dev=$(find "$work/packages" -maxdepth 1 -name "libkestova-dev_${version}_*.deb")
tools=$(find "$work/packages" -maxdepth 1 -name "kestova-tools_${version}_*.deb")
if [ -z "$runtime" ] || [ -z "$dev" ] || [ -z "$tools" ]; then
  echo "FAIL: expected libkestova1_${version}_*.deb, libkestova-dev_${version}_*.deb and" \
    "kestova-tools_${version}_*.deb, found:"
  ls "$work/packages"
  exit 1
fi
echo "== $(basename "$runtime"), $(basename "$dev"), $(basename "$tools")"
# Where Debian keeps this machine's libraries: usr/lib/x86_64-linux-gnu on amd64.
libdir="usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)"

# --- control fields ------------------------------------------------------
# has_dependency <Depends value> <package>: the package named as a whole
# word, with or without a version.
has_dependency() {
  printf '%s\n' "$1" | tr ',' '\n' | sed 's/^ *//; s/ *(.*//' | grep -qx "$2"
}
runtime_depends=$(dpkg-deb -f "$runtime" Depends)
dev_depends=$(dpkg-deb -f "$dev" Depends)
tools_depends=$(dpkg-deb -f "$tools" Depends)
echo "libkestova1 Depends: $runtime_depends"
echo "libkestova-dev Depends: $dev_depends"
echo "kestova-tools Depends: $tools_depends"
[ "$(dpkg-deb -f "$tools" Package)" = kestova-tools ] || fail "tools package name"
# Linked statically, the tool needs the C library alone; otherwise exactly
# this build's libraries.
if grep -qx 'KESTOVA_STATIC_TOOL:BOOL=OFF' "$build_dir/CMakeCache.txt"; then
  static_tool=false
  printf '%s\n' "$tools_depends" | grep -qF "libkestova1 (= $version)" ||
    fail "kestova-tools does not depend on libkestova1 (= $version)"
else
  static_tool=true
  has_dependency "$tools_depends" libc6 || fail "kestova-tools does not depend on libc6"
  for package in libkestova1 zlib1g libminizip1 libdeflate0 libstdc++6 libgcc-s1; do
    has_dependency "$tools_depends" "$package" && fail "the static kestova-tools depends on $package"
  done
fi
[ "$(dpkg-deb -f "$runtime" Package)" = libkestova1 ] || fail "runtime package name"
[ "$(dpkg-deb -f "$dev" Package)" = libkestova-dev ] || fail "development package name"
[ "$(dpkg-deb -f "$runtime" Version)" = "$version" ] || fail "runtime version is not $version"
for package in zlib1g libminizip1 libdeflate0; do
  has_dependency "$runtime_depends" "$package" || fail "libkestova1 does not depend on $package"
done
for package in zlib1g-dev libminizip-dev; do
  has_dependency "$dev_depends" "$package" || fail "libkestova-dev does not depend on $package"
done
# Exactly this build's libraries: the headers and the CMake files match them.
printf '%s\n' "$dev_depends" | grep -qF "libkestova1 (= $version)" ||
  fail "libkestova-dev does not depend on libkestova1 (= $version)"
# libdeflate is private to the library: no client compiles against it.
if has_dependency "$dev_depends" libdeflate-dev; then
  fail "libkestova-dev depends on libdeflate-dev"
fi

# --- contents ------------------------------------------------------------
# Paths of each package, links as "path -> target".
list() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); sub(/^\.\//, ""); print }'; }
runtime_files=$(list "$runtime")
dev_files=$(list "$dev")
tools_files=$(list "$tools")
echo "libkestova1:"
printf '%s\n' "$runtime_files" | sed 's/^/  /'
echo "kestova-tools:"
printf '%s\n' "$tools_files" | sed 's/^/  /'
for library in libKestova libLumbrel; do
  printf '%s\n' "$runtime_files" | grep -qE "^$libdir/$library\.so\.1\.[0-9.]+$" || fail "libkestova1 lacks $libdir/$library.so.1.*"
  printf '%s\n' "$runtime_files" | grep -qE "^$libdir/$library\.so\.1 -> " || fail "libkestova1 lacks the $libdir/$library.so.1 link"
  printf '%s\n' "$dev_files" | grep -qE "^$libdir/$library\.so -> " || fail "libkestova-dev lacks the $libdir/$library.so link"
  printf '%s\n' "$dev_files" | sed 's/ -> .*//' | grep -qE "$library\.so\.1" && fail "libkestova-dev holds $library.so.1*"
done
if printf '%s\n' "$runtime_files" | grep -vE '\.so\.1(\.[0-9.]+)?( -> .*)?$' | grep -q .; then
  fail "libkestova1 holds more than the shared libraries"
fi
for file in usr/include/kestova/zip/zip.h usr/include/kestova/zip/unzattach.h usr/include/kestova/utils/ustring.h \
  "$libdir/cmake/Kestova/KestovaConfig.cmake" "$libdir/pkgconfig/kestova.pc"; do
  printf '%s\n' "$dev_files" | grep -qxF "$file" || fail "libkestova-dev lacks $file"
done
# The command alone in its package, and in no other.
[ "$tools_files" = usr/bin/kestova ] || fail "kestova-tools holds more or less than usr/bin/kestova"
printf '%s\n' "$runtime_files" "$dev_files" | grep -q "bin/kestova" && fail "the library packages hold the tool"

# --- a client of the unpacked tree -----------------------------------------
root="$work/root"
dpkg-deb -x "$runtime" "$root"
dpkg-deb -x "$dev" "$root"
dpkg-deb -x "$tools" "$root"
export LD_LIBRARY_PATH="$root/$libdir"

# uses_unpacked <program>: the loader takes libKestova from the scratch root.
uses_unpacked() {
  local found
  found=$(ldd "$1" | awk '$1 == "libKestova.so.1" { print $3 }')
  case "$found" in
    "$root"/*) ;;
    *) fail "$1 loads libKestova.so.1 from '$found', not from the unpacked packages" ;;
  esac
}

echo "== CMake package"
"$cmake_command" -S "$here/client" -B "$work/client-cmake" -DCMAKE_PREFIX_PATH="$root/usr" \
  -DCMAKE_SKIP_RPATH=ON "${client_cmake[@]}" >/dev/null
"$cmake_command" --build "$work/client-cmake" >/dev/null
uses_unpacked "$work/client-cmake/client"
"$work/client-cmake/client" "$work/cmake.zip" || fail "the CMake client's round trip"

echo "== pkg-config"
pc_file=$(find "$root" -name kestova.pc | head -n 1)
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc_file")
# The .pc file finds its prefix from where it lies, so no --define-prefix.
case "$(pkg-config --variable=libdir kestova)" in
  "$root"/*) ;;
  *) fail "kestova.pc's libdir is not inside the unpacked tree" ;;
esac
read -r -a flags <<<"$(pkg-config --cflags --libs kestova)"
# shellcheck disable=SC2086
"$client_cxx" -std=c++17 -Wall -Wextra -Werror $client_flags "$here/client/client.cpp" \
  -o "$work/pc-client" "${flags[@]}"
uses_unpacked "$work/pc-client"
"$work/pc-client" "$work/pkgconfig.zip" || fail "the pkg-config client's round trip"

echo "== the tool"
if [ "$static_tool" = true ]; then
  # Nothing of the unpacked libraries is needed: it runs without them.
  ldd "$root/usr/bin/kestova" | grep -qE 'libKestova|libLumbrel' && fail "the static tool loads the project's libraries"
  unset LD_LIBRARY_PATH
else
  uses_unpacked "$root/usr/bin/kestova"
fi
"$root/usr/bin/kestova" --version | grep -qx "kestova $version" || fail "the unpacked tool's --version"
mkdir -p "$work/tree/folder"
printf 'packaged\n' >"$work/tree/folder/file.txt"
"$root/usr/bin/kestova" zip "$work/tool.zip" "$work/tree/folder" || fail "the unpacked tool's zip"
"$root/usr/bin/kestova" unzip "$work/tool.zip" -d "$work/tool-out" || fail "the unpacked tool's unzip"
cmp -s "$work/tree/folder/file.txt" "$work/tool-out/folder/file.txt" || fail "the unpacked tool's round trip"

if [ "$failures" -ne 0 ]; then
  echo "package test: $failures failures"
  exit 1
fi
echo "package test passed"
