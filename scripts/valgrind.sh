#!/usr/bin/env bash
# Runs every test program under valgrind's memcheck: any invalid access or
# leak fails the run. Uses the build folder of scripts/test.sh.
#
#   scripts/valgrind.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTOVA_BUILD_TESTS=ON \
  -DKESTOVA_BUILD_EXAMPLES=ON >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

logs="$build/valgrind"
mkdir -p "$logs"
failures=0
cd "$build/tests"
# Tests of tens of thousands of entries skip themselves here (the sanitizer
# build runs them): under memcheck each would take many minutes.
export KESTOVA_UNDER_VALGRIND=1
for program in "$build"/tests/*_test; do
  name=$(basename "$program")
  # It replaces operator new to fail allocations, and memcheck replaces it
  # in turn: the sanitizer build checks that program for leaks instead.
  if [ "$name" = out_of_memory_test ]; then
    echo "skipped $name"
    continue
  fi
  started=$SECONDS
  # A program that hangs fails on its own instead of using up the run.
  if timeout 1200 valgrind --quiet --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect \
       --errors-for-leak-kinds=definite,indirect --track-origins=yes \
       --log-file="$logs/$name.log" "$program" --gtest_brief=1 >"$logs/$name.out" 2>&1; then
    echo "clean   $name ($((SECONDS - started)) s)"
  else
    echo "FAILED  $name after $((SECONDS - started)) s (see $logs/$name.log and .out)"
    failures=$((failures + 1))
  fi
done
echo "valgrind: $failures failing programs"
[ "$failures" -eq 0 ]
