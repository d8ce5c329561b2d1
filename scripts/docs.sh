#!/usr/bin/env bash
# Writes the HTML reference of common/zip/zip.h with Doxygen into
# build-docs/docs/html/ (open index.html); fails on any Doxygen warning,
# which build-docs/docs/warnings.log lists. Installs what is missing first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-docs"

bash "$root/scripts/setup.sh"
# Nothing is compiled: the reference needs only the configured Doxyfile.
cmake -S "$root" -B "$build" -DKESTOVA_BUILD_TESTS=OFF -DKESTOVA_BUILD_EXAMPLES=OFF \
  -DKESTOVA_BUILD_TOOLS=OFF >/dev/null
if ! cmake --build "$build" --target kestova_docs; then
  cat "$build/docs/warnings.log" >&2
  exit 1
fi
echo "reference: $build/docs/html/index.html"
