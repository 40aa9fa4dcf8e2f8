#!/usr/bin/env bash
# Runs every libFuzzer target for SECONDS each (default 30); stops at the first finding.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
seconds="${1:-30}"
for target in classifier poll integer settings decoder check; do
  bash "$here/fuzz.sh" "$target" "$seconds"
done
