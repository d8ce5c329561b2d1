#!/usr/bin/env bash
# A client project that includes this source tree with
# add_subdirectory(<source> kestova) and links Kestova::Kestova, as a
# project that vendors the library does: it must configure without the
# tests, examples or packaging of a top-level build, build, and run the
# client of client/ through a round trip. Builds the library once, with the
# compiler and sanitizer flags of the build folder under test.
#
#   subdirectory_test.sh <source dir> <build dir> <cmake>
set -euo pipefail
source_dir=$1
build_dir=$2
cmake_command=${3:-cmake}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=client/settings.sh
source "$here/client/settings.sh"
client_settings "$build_dir" subdirectory

"$cmake_command" -S "$here/client" -B "$work/build" -DKESTOVA_SOURCE="$source_dir" \
  -DCMAKE_BUILD_TYPE=Release "${client_cmake[@]}" >"$work/configure.log"

failures=0
# Nothing of a top-level build comes along: no test, example or package.
for unexpected in tests examples fuzz CPackConfig.cmake; do
  if [ -e "$work/build/kestova/$unexpected" ] || [ -e "$work/build/$unexpected" ]; then
    echo "FAIL: the subdirectory build made $unexpected"
    failures=$((failures + 1))
  fi
done

"$cmake_command" --build "$work/build" -j 2 --target client >"$work/build.log" 2>&1 || {
  cat "$work/build.log"
  exit 1
}
"$work/build/client" "$work/subdirectory.zip"
[ "$failures" -eq 0 ]
echo "subdirectory test passed"
