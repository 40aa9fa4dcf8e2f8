#!/usr/bin/env bash
# Sets up, builds and runs every test; --sanitize does it under ASan and UBSan.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bash "$here/setup-debian.sh" test
bash "$here/build.sh" --tests "$@"
source "$here/build-options.sh" "$@"
cd "$here/../$build_dir"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
echo "==> Running the tests in $build_dir/"
ctest --output-on-failure -j "$(nproc)"
