#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing for one purpose:
#   setup-debian.sh run      building and running the tool (tools/run.sh)
#   setup-debian.sh test     that, running the tests (tools/test.sh) and fuzzing
#   setup-debian.sh package  that of run, and building the .deb (tools/package-check.sh)
#   setup-debian.sh format   the C++ formatter (tools/format.sh)
#   setup-debian.sh fuzz     building the libFuzzer targets (tools/fuzz.sh)
set -euo pipefail

# Liberation Sans is the face the windows are drawn for. The plots draw through QCustomPlot's
# Qt 6 build; its headers and CMake files come in libqcustomplot-dev, which also pulls in the
# Qt 5 development files. nlohmann-json3-dev, header-only, writes and reads the check's report.
run_packages=(g++ cmake ninja-build pkg-config qt6-base-dev fonts-liberation
  libqcustomplot-dev libqcustomplot2.1-qt6 nlohmann-json3-dev)
# The window tests pin their faces (tests/fonts/), with fontconfig's fc-cache and DejaVu Sans
# beside Liberation. mbpoll is only run by the poll benchmarks, beside the tool against the same
# slave; socat and python3-pymodbus are peers of the TCP tests. libtsan2 is the ThreadSanitizer
# runtime of tools/test.sh --thread.
test_packages=(libgtest-dev libmodbus-dev xvfb xauth fontconfig fonts-dejavu-core xdotool mbpoll
               socat python3-pymodbus libtsan2)
fuzz_packages=(cmake ninja-build clang libclang-rt-14-dev nlohmann-json3-dev)
# lintian checks the .deb; rpm brings rpmbuild, which CPack makes the .rpm with.
package_packages=(dpkg-dev file lintian rpm)
format_packages=(clang-format-14 git)

case "${1:-}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}" "${fuzz_packages[@]}") ;;
  package) packages=("${run_packages[@]}" "${package_packages[@]}") ;;
  format) packages=("${format_packages[@]}") ;;
  fuzz) packages=("${fuzz_packages[@]}") ;;
  *) echo "Usage: setup-debian.sh run|test|package|format|fuzz" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
((${#missing[@]})) || exit 0

echo "==> Installing missing Debian packages: ${missing[*]}"
source "$(dirname "$0")/as-root.sh" "Installing them"
"${sudo_prefix[@]}" apt-get update
"${sudo_prefix[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
