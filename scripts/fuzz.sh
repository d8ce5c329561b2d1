#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each of them
# from its seed corpus. The working corpora live in build-fuzz/corpora and
# grow from run to run; crashes are written to build-fuzz/findings.
#
#   scripts/fuzz.sh --runs N       each target for N executions
#   scripts/fuzz.sh --seconds S    each target for S seconds (CI's smoke pass)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:---seconds}
amount=${2:-15}
case "$mode" in
  --runs) limit=(-runs="$amount") ;;
  --seconds) limit=(-max_total_time="$amount") ;;
  *) echo "usage: $0 --runs N | --seconds S" >&2; exit 2 ;;
esac

"$root/scripts/setup.sh"
build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTOVA_FUZZ=ON -DKESTOVA_BUILD_TESTS=OFF >/dev/null
targets=(${KESTOVA_FUZZ_TARGETS:-fuzz_gzip fuzz_attach fuzz_extract fuzz_single_entry})
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" kestova_fuzz_seeds >/dev/null

declare -A corpus=([fuzz_extract]=archives [fuzz_single_entry]=archives [fuzz_gzip]=gzip [fuzz_attach]=archives)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/findings" "$build/logs"
for target in "${targets[@]}"; do
  work="$build/corpora/$target"
  mkdir -p "$work"
  cp -n "$build/fuzz/seeds/${corpus[$target]}"/* "$work/" 2>/dev/null || true
  regressions="$root/fuzz/regressions/$target"
  [ -d "$regressions" ] && cp -n "$regressions"/* "$work/" 2>/dev/null || true
  echo "== $target (${limit[*]})"
  # The whole log stays in build-fuzz/logs; progress lines show how far a
  # long run has got.
  "$build/fuzz/$target" "${limit[@]}" -print_final_stats=1 -artifact_prefix="$build/findings/$target-" \
    "$work" >"$build/logs/$target.log" 2>&1 || true
  grep -E '^(Done|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY)|crash-' "$build/logs/$target.log" || true
  # libFuzzer's exit status is that of the last run; a finding leaves an artifact.
  if ls "$build/findings/$target-"* >/dev/null 2>&1; then
    echo "$target: findings in $build/findings" >&2
    exit 1
  fi
done
