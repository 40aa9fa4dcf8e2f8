#!/usr/bin/env bash
# Configures and builds into build/ (BUILD_DIR overrides), showing the build as it goes.
#   build.sh [--tests] [--sanitize | --thread]
# Without --tests only the programs are built, even where the test packages are installed;
# --tests requires GoogleTest and libmodbus and builds the tests, benchmarks and render_windows;
# --sanitize builds into build-sanitize with ASan and UBSan, --thread into build-tsan with
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
tests=OFF
for argument in "$@"; do
  case "$argument" in
    --tests) tests=ON ;;
    --sanitize | --thread) ;;
    *) echo "build.sh: unknown option '$argument' (use --tests, --sanitize, --thread)" >&2; exit 2 ;;
  esac
done
source tools/build-options.sh "$@"

echo "==> Configuring $build_dir/"
cmake -S . -B "$build_dir" -G Ninja "${build_options[@]}" -DMB_TESTS="$tests" --log-level=WARNING
echo "==> Building $build_dir/ (the first build takes a minute or two)"
if ! cmake --build "$build_dir"; then
  echo "==> The build failed: the compiler's message is above." >&2
  exit 1
fi
echo "==> Built $build_dir/"
