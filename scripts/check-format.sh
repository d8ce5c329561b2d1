#!/usr/bin/env bash
# Checks every C++ source and header of the project against .clang-format
# and lists the files whose layout drifts from it. Changes nothing: to fix a
# file, run clang-format -i on it.
#
#   scripts/check-format.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

"$root/scripts/setup.sh"
mapfile -t files < <(find common boundary tests bench examples fuzz tools -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no source files found" >&2
  exit 1
fi

drifting=()
for file in "${files[@]}"; do
  if ! clang-format --dry-run -Werror "$file" >/dev/null 2>&1; then
    drifting+=("$file")
  fi
done
echo "check-format: $(clang-format --version | head -n 1); ${#files[@]} files checked, ${#drifting[@]} drifting"
for file in "${drifting[@]}"; do
  # Where the first differences are, as clang-format reports them.
  echo "== $file"
  clang-format --dry-run "$file" 2>&1 | grep -F 'warning:' | head -n 5 || true
done
[ ${#drifting[@]} -eq 0 ]
