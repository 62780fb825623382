#!/usr/bin/env bash
# The Windows viewer in a real window under wine and Xvfb: zidirir.exe opens the demo recording
# at 800x600 and its client area shows exactly the headless frame of each view (but for the
# frame-rate text) as F3, F4 and F2 switch views; a click plays through a PulseAudio null sink,
# whose device clock moves the playback line on; Esc ends it with status 0.
# Arguments: zidirir.exe, the Linux zidirir-tool (it renders the reference frames), a scratch
# folder. The caller provides the wine prefix (WINEPREFIX, crash dialog off; scripts/test_windows.sh).
set -euo pipefail

source "$(dirname "$(realpath "$0")")/../e2e/x_session.bash" "$@"
pulse_pid=""
stop_wine() {
    wineserver -k 2>/dev/null || true
    if [[ -n $pulse_pid ]]; then kill "$pulse_pid" 2>/dev/null || true; fi
    cleanup
}
trap stop_wine EXIT
start_xvfb

# A sound server whose only output is a null sink: DirectSound opens, and its play cursor moves
# in real time.
pulse_ready() { [[ -S $XDG_RUNTIME_DIR/pulse/native ]]; }
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    -L "module-null-sink sink_name=nullsink" -L module-native-protocol-unix >pulse.log 2>&1 &
pulse_pid=$!
poll "$step_seconds" pulse_ready || fail "no sound server: $(cat pulse.log)"
# A warm wineserver on this display, so the viewer starts in well under a second.
wineserver -p
wine cmd /c exit >/dev/null 2>&1

"$tool" synth -o demo.dat >/dev/null || fail "synth"
# The Oscilloscope's value scale moves 1/64 of the way to the data's peak each frame: after a
# few hundred frames it rests where the window's has come to rest.
settled=(--frames 2000)
for view in oscilloscope spectrogram array; do
    "$tool" render demo.dat --size 800x600 --view "$view" --mic 0 "${settled[@]}" -o "$view.png" || fail "render $view"
done

wine "$viewer" demo.dat /800x600 >viewer.log 2>&1 &
viewer_pid=$!
window=$(wait_window "$title") || fail "no window: $(cat viewer.log)"
geometry=$(xwin -id "$window")
[[ $(awk '/Width:/ {print $2}' <<<"$geometry")x$(awk '/Height:/ {print $2}' <<<"$geometry") == 800x600 ]] ||
    fail "client area is not 800x600: $geometry"

# Ctrl+Home makes mic 0 current whichever row the pointer was on at start; F3 the Oscilloscope.
hold_until "$window" ctrl+Home true
press_until "$window" F3 matches_headless "$window" oscilloscope.png ||
    fail "Oscilloscope view differs from the headless frame in $differing pixels"
press_until "$window" F4 matches_headless "$window" spectrogram.png ||
    fail "Spectrogram view differs from the headless frame in $differing pixels"
press_until "$window" F2 matches_headless "$window" array.png ||
    fail "Array view differs from the headless frame in $differing pixels"

# A click in the Oscilloscope view plays from the sample under the pointer; the playback line is
# the only difference from the headless frame with the pointer at the same place, and its column
# moves right as the device plays.
press_until "$window" F3 matches_headless "$window" oscilloscope.png || fail "back to the Oscilloscope view"
"$tool" render demo.dat --size 800x600 --view oscilloscope --mic 0 --mouse 100,300 "${settled[@]}" -o pointer.png || fail "render pointer"
xdo mousemove --window "$window" 100 300 || fail "mousemove"
poll 5 matches_headless "$window" pointer.png || fail "with the pointer in the window, $differing pixels differ"
line_column() {
    x_client import -window "$window" png:line.png || return 1
    compare line.png pointer.png -compose src -highlight-color white -lowlight-color black diff.png 2>/dev/null || true
    column=$(convert diff.png -fill black -draw "rectangle 740,570 799,577" -trim -format "%X" info: 2>/dev/null)
    column=${column#+}
}
playing_past() {
    line_column || return 1
    [[ -n $column ]] && ((column > $1))
}
xdo click 1 || fail "click"
column=""
poll 10 playing_past 100 || fail "no playback line after the click (column '$column'): $(cat viewer.log)"
first=$column
poll 10 playing_past "$((first + 2))" || fail "the playback line stays at column $first: the play cursor does not move"

press_until "$window" Escape ended || fail "Esc did not close the window"
reap_viewer
[[ $status == 0 ]] || fail "exit status $status: $(cat viewer.log)"
echo "Windows window test passed"
