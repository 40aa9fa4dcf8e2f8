#!/usr/bin/env bash
# Builds the libFuzzer targets into build-fuzz with clang++ and runs TARGET for SECONDS.
# Targets: classifier, poll, integer, settings, decoder, check. New inputs gather in
# build-fuzz/corpus/TARGET, seeded from fuzz/corpus/TARGET; a finding is saved as build-fuzz/findings/TARGET/crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# != 2)); then
  echo "usage: $0 TARGET SECONDS   (TARGET: classifier, poll, integer, settings, decoder or check)" >&2
  exit 2
fi
target="$1"
seconds="$2"
build_dir="${BUILD_DIR:-build-fuzz}"
if [[ ! -d "fuzz/corpus/$target" ]]; then
  echo "fuzz.sh: no target named '$target' (no fuzz/corpus/$target)" >&2
  exit 2
fi
bash tools/setup-debian.sh fuzz

echo "==> Building ${target}_fuzz in $build_dir/"
cmake -S fuzz -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ --log-level=WARNING
if ! cmake --build "$build_dir" --target "${target}_fuzz"; then
  echo "==> The build failed: the compiler's message is above." >&2
  exit 1
fi

mkdir -p "$build_dir/corpus/$target" "$build_dir/findings/$target"
# The settings target saves a file per input: a memory-backed folder keeps that fast.
if [[ -z "${TMPDIR:-}" && -d /dev/shm && -w /dev/shm ]]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

echo "==> Fuzzing $target for $seconds s"
"$build_dir/${target}_fuzz" -max_total_time="$seconds" -max_len=1024 -print_final_stats=1 \
  -artifact_prefix="$build_dir/findings/$target/" \
  "$build_dir/corpus/$target" "fuzz/corpus/$target"
