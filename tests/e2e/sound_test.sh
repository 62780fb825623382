#!/usr/bin/env bash
# Playback through SDL's own audio path: with the disk audio driver, what the device is given
# lands in a file. A click in the Oscilloscope view must put exactly the samples the engine
# sends for that range (zidirir-tool play) into it.
# Arguments: the viewer, zidirir-tool, a scratch folder.
set -euo pipefail

source "$(dirname "$(realpath "$0")")/x_session.bash" "$@"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$scratch/device.raw
start_xvfb

# 20000 samples in 800 columns: a click at column 200 is sample 200 x 20000 / 768 = 5208.
"$tool" synth -o x.wav --mics 4 --seconds 1 || fail "synth"
"$tool" render x.wav --size 800x600 --view spectrogram --mic 0 -o headless.png || fail "render"
"$tool" play x.wav --mic 0 --start 5208 -o expected.wav || fail "play"
hex() { od -An -tx1 -v "$1" | tr -d ' \n'; }
expected=$(tail -c +45 expected.wav | od -An -tx1 -v | tr -d ' \n')
[[ ${#expected} -gt 1000 ]] || fail "the expected samples are missing"

"$viewer" x.wav /800x600 >viewer.log 2>&1 &
viewer_pid=$!
window=$(wait_window "$title") || fail "no window: $(cat viewer.log)"
hold_until "$window" ctrl+Home matches_headless "$window" headless.png ||
    fail "the first frame did not show ($differing pixels differ): $(cat viewer.log)"
[[ -s device.raw ]] || fail "the disk audio device wrote nothing: $(cat viewer.log)"

focus "$window" || fail "no focus"
xdo key F3 || fail "F3"
xdo mousemove --window "$window" 200 300 || fail "mousemove"
sleep 0.5
xdo click 1 || fail "click"
heard() { [[ $(hex device.raw) == *"$expected"* ]]; }
poll "$step_seconds" heard || fail "the device never got the clicked range ($(stat -c %s device.raw) bytes written)"
press_until "$window" Escape ended || fail "Esc did not close the window"
reap_viewer
[[ $status == 0 ]] || fail "exit status $status: $(cat viewer.log)"
echo "sound test passed"
