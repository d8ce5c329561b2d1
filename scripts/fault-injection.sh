#!/usr/bin/env bash
# Builds the fault-injection harness in build/ and runs it: by default the
# bounded pass that scripts/test.sh runs; --full tries every system call of
# every job. Other options go to the runner (tests/fault_injection/README.md):
#
#   scripts/fault-injection.sh --full
#   scripts/fault-injection.sh --full --threads --jobs append,unzip_over
#   scripts/fault-injection.sh --full --persist --faults EIO,ENOSPC
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DKESTOVA_BUILD_TESTS=ON -DKESTOVA_SANITIZE=OFF -DKESTOVA_TSAN=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target kestova_fault_driver kestova_fault_shim
exec python3 "$root/tests/fault_injection/run_faults.py" \
  --driver "$build/tests/fault_injection/kestova_fault_driver" \
  --shim "$build/tests/fault_injection/libkestova_fault_shim.so" "$@"
