#!/usr/bin/env bash
# The kestova command, linked statically (KESTOVA_STATIC_TOOL), loads the C
# library alone at start-up: its dynamic section needs no library of this
# project, no zlib, minizip or libdeflate and no C++ runtime, carries no
# run path to the project's libraries, and the command runs with nothing
# on the library path. Skipped (77) when the build links it with the shared
# libraries.
#
#   tool_libraries_test.sh <source dir> <build dir> [cmake]
set -uo pipefail
build_dir=$2
kestova="$build_dir/tools/kestova/kestova"
if grep -qx 'KESTOVA_STATIC_TOOL:BOOL=OFF' "$build_dir/CMakeCache.txt"; then
  echo "skipped: the tool is linked with the shared libraries (KESTOVA_STATIC_TOOL=OFF)"
  exit 77
fi
if [ ! -x "$kestova" ]; then
  echo "FAIL: $kestova not built"
  exit 1
fi

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

dynamic=$(readelf -d "$kestova") || {
  echo "FAIL: readelf -d $kestova"
  exit 1
}
needed=$(printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
echo "needed: $(printf '%s\n' "$needed" | tr '\n' ' ')"
# The C library, the loader and libm are all the command may load; a
# sanitizer's runtime may add a few more of the system's own.
for library in $needed; do
  case "$library" in
    libKestova* | libLumbrel* | libz.* | libminizip* | libdeflate* | libstdc++* | libgcc_s*)
      fail "the tool needs $library"
      ;;
  esac
done
printf '%s\n' "$needed" | grep -qx 'libc.so.6' || fail "the tool does not name libc.so.6: is it dynamic at all?"
if printf '%s\n' "$dynamic" | grep -qE '\((RPATH|RUNPATH)\)'; then
  fail "the tool carries a run path: $(printf '%s\n' "$dynamic" | grep -E '\((RPATH|RUNPATH)\)')"
fi

# It runs from anywhere, with no library path: a round trip in a scratch folder.
work=$(mktemp -d "${TMPDIR:-/tmp}/kestova-tool-libraries-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$kestova" "$work/kestova"
mkdir -p "$work/tree"
printf 'alone\n' >"$work/tree/file.txt"
(cd "$work" && env -u LD_LIBRARY_PATH ./kestova zip alone.zip tree >/dev/null 2>&1) || fail "the copied tool's zip"
(cd "$work" && env -u LD_LIBRARY_PATH ./kestova unzip alone.zip -d out >/dev/null 2>&1) || fail "the copied tool's unzip"
cmp -s "$work/tree/file.txt" "$work/out/tree/file.txt" || fail "the copied tool's round trip"

if [ "$failures" -ne 0 ]; then
  echo "tool libraries test: $failures failures"
  exit 1
fi
echo "tool libraries test passed"
