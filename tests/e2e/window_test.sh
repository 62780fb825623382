#!/usr/bin/env bash
# The real window under a private Xvfb: its client size, its pixels against the headless frame of
# the same state (all but the frame-rate text), and a clean exit on Esc.
# Arguments: the viewer, zidirir-tool, a scratch folder.
set -euo pipefail
viewer=$(realpath "$1")
tool=$(realpath "$2")
scratch=$3

rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"
export XDG_RUNTIME_DIR
XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"

xvfb_pid=""
viewer_pid=""
cleanup() {
    if [[ -n $viewer_pid ]] && kill -0 "$viewer_pid" 2>/dev/null; then kill "$viewer_pid" || true; fi
    if [[ -n $xvfb_pid ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$XDG_RUNTIME_DIR"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# True while the viewer runs (an ended viewer not yet waited for still answers kill -0).
alive() {
    local state
    state=$(ps -o stat= -p "$viewer_pid" 2>/dev/null) || return 1
    [[ $state != Z* ]]
}

# A display number nobody uses.
# Xvfb picks a free display itself and writes its number, so parallel runs never collide.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>display.txt >xvfb.log 2>&1 &
xvfb_pid=$!
display=""
for _ in $(seq 100); do
    display=$(cat display.txt)
    [[ -n $display ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat xvfb.log)"
    sleep 0.1
done
[[ -n $display ]] || fail "Xvfb gave no display"
export DISPLAY=":$display"
export SDL_AUDIODRIVER=dummy

"$tool" synth -o x.wav --mics 8 --seconds 1 || fail "synth"

# The pointer rests outside the window, so the mic under it at start-up is mic 0.
xdotool mousemove 0 0
"$viewer" x.wav /800x600 >viewer.log 2>&1 &
viewer_pid=$!

window=""
for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name "ZIDIrir" 2>/dev/null | head -n 1 || true)
    [[ -n $window ]] && break
    alive || fail "viewer ended early: $(cat viewer.log)"
    sleep 0.1
done
[[ -n $window ]] || fail "no window: $(cat viewer.log) $(xwininfo -root -tree 2>&1 | head -n 20)"

geometry=$(xwininfo -id "$window")
width=$(awk '/Width:/ {print $2}' <<<"$geometry")
height=$(awk '/Height:/ {print $2}' <<<"$geometry")
[[ $width == 800 && $height == 600 ]] || fail "client area ${width}x${height}, wanted 800x600"

# Let a few frames be presented, then compare with the headless frame of the same state.
sleep 1
import -window "$window" png:grab.png
"$tool" render x.wav --size 800x600 --view spectrogram --mic 0 -o headless.png || fail "render"
# The frame-rate text " 60.00 fps" lies at (W - 60, H - 30), 10 characters of 6 x 8 pixels.
for image in grab headless; do
    convert "$image.png" -fill black -draw "rectangle 740,570 799,577" "$image-masked.png"
done
differing=$(compare -metric AE grab-masked.png headless-masked.png null: 2>&1 || true)
[[ $differing == 0 ]] || fail "window and headless frame differ in $differing pixels"

xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
xdotool key Escape
for _ in $(seq 100); do
    alive || break
    sleep 0.1
done
alive && fail "Esc did not close the window"
status=0
wait "$viewer_pid" || status=$?
viewer_pid=""
[[ $status == 0 ]] || fail "exit status $status: $(cat viewer.log)"
echo "window test passed"
