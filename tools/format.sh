#!/usr/bin/env bash
# Formats every tracked C++ file in place by .clang-format; --check only reports what differs
# and fails if anything does (CI runs it that way).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bash "$here/setup-debian.sh" format
cd "$here/.."
formatter=clang-format-14
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [[ "${1:-}" == "--check" ]]; then
  echo "Checking the format of ${#files[@]} C++ files"
  "$formatter" --dry-run -Werror "${files[@]}"
  echo "All formatted"
else
  echo "Formatting ${#files[@]} C++ files"
  "$formatter" -i "${files[@]}"
fi
