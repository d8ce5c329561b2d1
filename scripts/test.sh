#!/usr/bin/env bash
# Builds the project and runs the whole test suite; installs what is missing
# first. With --sanitize, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer in a separate build folder.
#
#   scripts/test.sh [--sanitize]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

build="$root/build"
# Tests and examples on, whatever an earlier configuration of the folder said.
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTOVA_BUILD_TESTS=ON -DKESTOVA_BUILD_EXAMPLES=ON)
if [ "${1:-}" = "--sanitize" ]; then
  build="$root/build-sanitize"
  options=(-DCMAKE_BUILD_TYPE=Debug -DKESTOVA_SANITIZE=ON -DKESTOVA_BUILD_TESTS=ON -DKESTOVA_BUILD_EXAMPLES=ON)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
cd "$build"
# No test found is a failure, not an empty success.
ctest --output-on-failure --no-tests=error -j "$(nproc)" --timeout 600
