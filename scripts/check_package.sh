#!/usr/bin/env bash
# Builds the Debian package from a release build folder and checks it: its declared
# dependencies, its files (installed into a scratch root), the desktop entry, and that the
# installed programs run.
#   scripts/check_package.sh BUILD_FOLDER
set -euo pipefail
build=$(realpath "$1")
cd "$build"
rm -f zidirir_*.deb
cpack -G DEB >cpack.log 2>&1 || { cat cpack.log; exit 1; }
deb=$(ls zidirir_*.deb)
fail() { echo "package: $*" >&2; exit 1; }

depends=$(dpkg-deb -f "$deb" Depends)
for library in libsdl2 libgtk-3 libpng16 libc6; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

root=$build/package-root
rm -rf "$root"
dpkg-deb -x "$deb" "$root"
for file in usr/bin/zidirir usr/bin/zidirir-tool usr/share/man/man1/zidirir.1 usr/share/man/man1/zidirir-tool.1 \
  usr/share/applications/zidirir.desktop usr/share/icons/hicolor/scalable/apps/zidirir.svg \
  usr/share/mime/packages/zidirir.xml; do
  [[ -s $root/$file ]] || fail "missing $file"
done
desktop-file-validate "$root/usr/share/applications/zidirir.desktop" || fail "the desktop entry is not valid"
man -l "$root/usr/share/man/man1/zidirir.1" >/dev/null 2>&1 || fail "zidirir.1 does not format"
"$root/usr/bin/zidirir" --version | grep -q "zidirir " || fail "the installed viewer does not run"
"$root/usr/bin/zidirir-tool" synth -o "$root/demo.wav" --mics 2 --seconds 1 &&
  "$root/usr/bin/zidirir-tool" info "$root/demo.wav" | grep -q "channels: 2" || fail "the installed tool does not run"
rm -rf "$root"
echo "package $deb: $(dpkg-deb -f "$deb" Installed-Size) KiB installed, depends on: $depends"
