#!/usr/bin/env bash
# Sets up, builds and starts the tool in the current folder (where "MB.ini" lives), with a
# simulated slave to poll on its link, stopped when the tool ends. Arguments go to mbtester.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bash "$here/setup-debian.sh" run
bash "$here/build.sh"
source "$here/build-options.sh"
build="$here/../$build_dir"

"$build/tools/slave/mbtester-slave" &
slave=$!
trap 'kill "$slave" 2>/dev/null; wait "$slave" 2>/dev/null || true' EXIT
echo "==> Starting mbtester: COM PORT..., choose the slave's entry (the last one), OK, then ON"
"$build/app/mbtester" "$@"
