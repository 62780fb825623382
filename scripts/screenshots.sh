#!/usr/bin/env bash
# Makes the README's pictures from the demo recording with the viewer's own drawing
# (zidirir-tool render): the three views with marks, a hovered mark, playback and help.
#   scripts/screenshots.sh        (builds the tool first when needed)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target zidirir-tool >/dev/null
tool=build/release/zidirir-tool
work=build/screenshots
mkdir -p "$work" docs/screenshots
demo=$work/demo.dat
[[ -f $demo ]] || "$tool" synth -o "$demo"
# Two marks on mic 200 (a call and its echo) and one on another mic, as a user would make them.
printf '3,1\r\n15000,30000,200,bird call\r\n41000,52000,200,echo\r\n20000,40000,17,other mic\r\n' >"$work/marks.csv"
# 81920 samples in 960 columns at 80 samples per column; the pointer on the first mark's end
# edge (column 375) in the edge band; playback running from sample 9000.
common=(--mic 200 --size 960x600 --samples-per-pixel 80 --marks "$work/marks.csv" --mouse 375,530
        --play-from 9000 --frames 2)
"$tool" render "$demo" --view spectrogram "${common[@]}" -o docs/screenshots/spectrogram.png
"$tool" render "$demo" --view oscilloscope "${common[@]}" -o docs/screenshots/oscilloscope.png
"$tool" render "$demo" --view array --mic 200 --size 960x600 --mouse 400,200 --help-screen --frames 2 \
  -o docs/screenshots/array_help.png
echo "wrote docs/screenshots/{spectrogram,oscilloscope,array_help}.png"
