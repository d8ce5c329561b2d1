#!/usr/bin/env bash
# Builds the project and runs the whole test suite; installs what is missing
# first. Each kind of build has a folder of its own, so that none of them
# undoes another's.
#
#   scripts/test.sh              gcc, build/
#   scripts/test.sh --clang      clang, build-clang/
#   scripts/test.sh --sanitize   clang with AddressSanitizer and
#                                UndefinedBehaviorSanitizer, build-sanitize/
#   scripts/test.sh --tsan       clang with ThreadSanitizer, build-tsan/: only
#                                the programs that use threads are built and run
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

kind=gcc
for argument in "$@"; do
  case "$argument" in
    --clang)
      # The sanitizer builds use clang already.
      if [ "$kind" = gcc ]; then kind=clang; fi
      ;;
    --sanitize | --tsan)
      if [ "$kind" = sanitize ] || [ "$kind" = tsan ]; then
        echo "$0: --sanitize and --tsan need separate runs" >&2
        exit 2
      fi
      kind=${argument#--}
      ;;
    *) echo "usage: $0 [--clang | --sanitize | --tsan]" >&2; exit 2 ;;
  esac
done

# Tests and examples on, whatever an earlier configuration of the folder said.
options=(-DKESTOVA_BUILD_TESTS=ON -DKESTOVA_BUILD_EXAMPLES=ON -DKESTOVA_SANITIZE=OFF -DKESTOVA_TSAN=OFF)
cc=gcc
cxx=g++
targets=()
labels=()
case "$kind" in
  gcc)
    build="$root/build"
    options+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
    ;;
  clang)
    build="$root/build-clang"
    cc=clang cxx=clang++
    options+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
    ;;
  sanitize)
    build="$root/build-sanitize"
    cc=clang cxx=clang++
    options+=(-DCMAKE_BUILD_TYPE=Debug -DKESTOVA_SANITIZE=ON)
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ;;
  tsan)
    build="$root/build-tsan"
    cc=clang cxx=clang++
    options+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTOVA_TSAN=ON)
    # The single-threaded programs would only run slower: TSan sees nothing
    # in them.
    threaded=(threads_test entry_prefetcher_test writer_folder_test reader_read_ahead_test
      writer_sliced_entries_test writer_misbehaving_callback_test)
    targets=(--target "${threaded[@]}")
    labels=(-L "^($(IFS='|'; echo "${threaded[*]}"))\$")
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp"
    ;;
esac

"$root/scripts/setup.sh"
# CMake keeps the compiler of a folder's first configuration: a folder made
# with the other family (an older build-sanitize/ made with gcc, say) starts
# again.
if [ -f "$build/CMakeCache.txt" ]; then
  cached=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
  case "$(basename "$cached")" in *clang*) cached_family=clang++ ;; *) cached_family=g++ ;; esac
  if [ "$cached_family" != "$cxx" ]; then
    echo "test.sh: $build was configured with $cached; configuring it anew with $cxx"
    rm -rf "$build"
  fi
fi
CC=$cc CXX=$cxx cmake -S "$root" -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
cd "$build"
# No test found is a failure, not an empty success.
ctest --output-on-failure --no-tests=error -j "$(nproc)" --timeout 600 "${labels[@]}"
