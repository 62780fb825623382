#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need, when missing.
#   scripts/setup.sh           the Linux build
#   scripts/setup.sh windows   the Windows cross-build and wine to test it (no recommended
#                              packages: wine's would add about a gigabyte of codecs and drivers)
set -euo pipefail

if [ "${1:-}" = windows ]; then
  packages=(g++-mingw-w64-x86-64 wine wine64 pulseaudio xvfb xdotool x11-utils imagemagick)
  install_options=(--no-install-recommends)
else
  packages=(
    build-essential cmake ninja-build pkg-config git
    libsdl2-dev libgtk-3-dev libpng-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libflac-dev libfftw3-dev
    sox sndfile-programs
    clang libclang-rt-14-dev
    xvfb xdotool x11-utils imagemagick openbox libgtk-3-bin procps
    desktop-file-utils man-db
  )
  install_options=()
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${install_options[@]}" "${missing[@]}"
