#!/usr/bin/env bash
# Sets up, builds and runs every test; --sanitize does it under ASan and UBSan; --thread builds
# under ThreadSanitizer and runs the tests labelled "thread": the poll, the scan, the port
# worker and the libmodbus slave, whose threads meet.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bash "$here/setup-debian.sh" test
bash "$here/build.sh" --tests "$@"
source "$here/build-options.sh" "$@"
cd "$here/../$build_dir"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$here/../tests/tsan.supp}"
selection=()
for argument in "$@"; do
  [[ "$argument" == "--thread" ]] && selection=(-L thread)
done
echo "==> Running the tests in $build_dir/ ${selection[*]}"
ctest --output-on-failure -j "$(nproc)" "${selection[@]}"
