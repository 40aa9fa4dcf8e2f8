#!/usr/bin/env bash
# Configures and builds into BUILD_DIR (default build); --sanitize builds with ASan and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [[ "${1:-}" == "--sanitize" ]]; then
  build_dir=build-sanitize
  options=(-DCMAKE_BUILD_TYPE=Debug -DMB_SANITIZE=ON)
fi
build_dir="${BUILD_DIR:-$build_dir}"

cmake -S . -B "$build_dir" -G Ninja "${options[@]}" >/dev/null
cmake --build "$build_dir"
echo "$build_dir"
