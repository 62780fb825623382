#!/usr/bin/env bash
# Installs what is missing, builds, and opens the viewer on FILE (or on a demo recording).
#   scripts/run.sh [FILE] [viewer options...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target zidirir zidirir-tool
if [ $# -eq 0 ]; then
  demo=build/demo/demo.dat
  if [ ! -f "$demo" ]; then
    mkdir -p build/demo
    build/release/zidirir-tool synth -o "$demo"
  fi
  set -- "$demo"
fi
exec build/release/zidirir "$@"
