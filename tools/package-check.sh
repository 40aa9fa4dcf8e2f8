#!/usr/bin/env bash
# Builds the .deb, installs it on this machine with apt-get and starts what it installed: the
# package's dependencies must be enough for a clean Debian 12. Meant for CI (root).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bash "$here/setup-debian.sh" package
bash "$here/build.sh"
source "$here/build-options.sh"
cd "$here/../$build_dir"

echo "==> Packaging"
rm -f mbtester_*.deb
cpack -G DEB
deb="$(ls mbtester_*_"$(dpkg --print-architecture)".deb)"
dpkg-deb --info "$deb" | grep -E '^ (Package|Version|Depends):'

echo "==> Installing $deb"
source "$here/as-root.sh" "Installing the package"
"${sudo_prefix[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --reinstall "./$deb"

echo "==> Starting the installed programs"
/usr/bin/mbtester --version
/usr/bin/mbtester-slave --version
test -f /usr/share/applications/mbtester.desktop
test -f /usr/share/icons/hicolor/256x256/apps/mbtester.png
test -f /usr/share/man/man1/mbtester.1.gz
# The windows start and keep running until stopped.
folder="$(mktemp -d)"
status=0
(cd "$folder" && QT_QPA_PLATFORM=offscreen timeout 3 /usr/bin/mbtester) || status=$?
rm -rf "$folder"
if ((status != 124)); then
  echo "==> The installed mbtester ended by itself with status $status" >&2
  exit 1
fi
echo "==> The package installs and starts"
