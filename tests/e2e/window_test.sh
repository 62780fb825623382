#!/usr/bin/env bash
# The real window under a private Xvfb: its client size, its pixels against the headless frame of
# the same state (all but the frame-rate text), and a clean exit on Esc.
# Arguments: the viewer, zidirir-tool, a scratch folder.
set -euo pipefail

source "$(dirname "$(realpath "$0")")/x_session.bash" "$@"
start_xvfb

"$tool" synth -o x.wav --mics 8 --seconds 1 || fail "synth"
"$tool" render x.wav --size 800x600 --view spectrogram --mic 0 -o headless.png || fail "render"

"$viewer" x.wav /800x600 >viewer.log 2>&1 &
viewer_pid=$!
window=$(wait_window "$title") || fail "no window: $(cat viewer.log) $(xwin -root -children)"

geometry=$(xwin -id "$window")
width=$(awk '/Width:/ {print $2}' <<<"$geometry")
height=$(awk '/Height:/ {print $2}' <<<"$geometry")
[[ $width == 800 && $height == 600 ]] || fail "client area ${width}x${height}, wanted 800x600"

# Ctrl+Home makes mic 0 current, whichever row the pointer was on at start-up. The first
# frames may take a while to be presented on a loaded machine.
hold_until "$window" ctrl+Home matches_headless "$window" headless.png ||
    fail "window and headless frame differ in $differing pixels"

press_until "$window" Escape ended || fail "Esc did not close the window"
reap_viewer
[[ $status == 0 ]] || fail "exit status $status: $(cat viewer.log)"
echo "window test passed"
