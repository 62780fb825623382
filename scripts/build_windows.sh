#!/usr/bin/env bash
# Installs what is missing and cross-builds the Windows programs with mingw-w64:
# build/windows/zidirir.exe and build/windows/zidirir-tool.exe (static: no DLL but Windows' own),
# and the unit tests that scripts/test_windows.sh runs under wine.
#   scripts/build_windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/setup.sh windows
cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DZIDIRIR_WERROR=ON >/dev/null
cmake --build build/windows -j"$(nproc)"
ls -l build/windows/zidirir.exe build/windows/zidirir-tool.exe
