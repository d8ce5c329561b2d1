#!/usr/bin/env bash
# The main job on a fresh machine: install what is missing, build, then
# archive a sample tree of the project's own sources, extract it into a new
# folder and compare the two trees.
#
#   scripts/run-example.sh [folder to archive]     (default: the project's common/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source_tree=${1:-"$root/common"}

"$root/scripts/setup.sh"
# A build folder of its own, so that nothing here changes what the test
# command builds.
build="$root/build-example"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTOVA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target kestova_roundtrip -j "$(nproc)" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/kestova-example-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/examples/kestova_roundtrip" "$source_tree" "$work"
