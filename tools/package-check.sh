#!/usr/bin/env bash
# Builds the .deb and the .rpm; lintian must find nothing in the .deb, and the .rpm must name the
# libraries and the face it needs. Then installs the .deb on this machine with apt-get and starts
# what it installed: the package's dependencies must be enough for a clean Debian 12. Meant for
# CI (root).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bash "$here/setup-debian.sh" package
bash "$here/build.sh"
source "$here/build-options.sh"
cd "$here/../$build_dir"

echo "==> Packaging the .deb"
rm -f mbtester_*.deb mbtester-*.rpm
cpack -G DEB
deb="$(ls mbtester_*_"$(dpkg --print-architecture)".deb)"
dpkg-deb --info "$deb" | grep -E '^ (Package|Version|Maintainer|Depends):'
# The face the windows are drawn for comes with the package.
if ! dpkg-deb --field "$deb" Depends | grep -qw fonts-liberation; then
  echo "==> $deb does not depend on fonts-liberation" >&2
  exit 1
fi

echo "==> lintian $deb (errors and warnings fail)"
if ! lintian --fail-on error,warning --info "$deb"; then
  echo "==> lintian found errors or warnings in $deb (above)" >&2
  exit 1
fi

echo "==> Packaging the .rpm"
cpack -G RPM
rpm_file="$(ls mbtester-*.rpm)"
info="$(rpm -qip --requires "$rpm_file")"
echo "$info"
for needed in 'License     : GPL-3.0-or-later' 'font(liberationsans)' 'libQt6Widgets.so.6()(64bit)'; do
  if ! grep -qxF "$needed" <<<"$info"; then
    echo "==> $rpm_file lacks \"$needed\"" >&2
    exit 1
  fi
done

echo "==> Installing $deb"
source "$here/as-root.sh" "Installing the package"
"${sudo_prefix[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --reinstall "./$deb"

echo "==> Starting the installed programs"
/usr/bin/mbtester --version
/usr/bin/mbtester-slave --version
test -f /usr/share/applications/mbtester.desktop
test -f /usr/share/icons/hicolor/256x256/apps/mbtester.png
test -f /usr/share/man/man1/mbtester.1.gz
test -f /usr/share/doc/mbtester/copyright
test -f /usr/share/doc/mbtester/changelog.gz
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
