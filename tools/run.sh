#!/usr/bin/env bash
# Sets up, builds and starts the tool in the current folder (where "MB.ini" lives).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bash "$here/setup-debian.sh"
build_dir="$(bash "$here/build.sh" | tail -n 1)"
exec "$here/../$build_dir/app/mbtester"
