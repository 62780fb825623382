#!/usr/bin/env bash
# Started without a size, the viewer's window is maximized by the window manager after it is
# shown. The first frame must be laid out for the maximized client area: the window's pixels
# equal the headless frame at the window's real size (all but the frame-rate text). A layout
# taken from the size before maximizing squeezes the recording into part of the width.
# Arguments: the viewer, zidirir-tool, a scratch folder.
set -euo pipefail

source "$(dirname "$(realpath "$0")")/x_session.bash" "$@"
start_xvfb
start_window_manager

"$tool" synth -o x.wav --mics 8 --seconds 1 || fail "synth"

"$viewer" x.wav >viewer.log 2>&1 &
viewer_pid=$!
window=$(wait_window "$title") || fail "no window: $(cat viewer.log) $(xwin -root -tree)"

# Maximized, and wider than the three quarters of the 1280-pixel screen the viewer asks for
# before it is; sets $width and $height to the client size.
maximized() {
    local geometry
    x_client xprop -id "$window" _NET_WM_STATE | grep -q "_NET_WM_STATE_MAXIMIZED_HORZ" || return 1
    geometry=$(xwin -id "$window") || return 1
    width=$(awk '/Width:/ {print $2}' <<<"$geometry")
    height=$(awk '/Height:/ {print $2}' <<<"$geometry")
    ((width > 960))
}
width="" height=""
poll "$step_seconds" maximized ||
    fail "the window was not maximized (client area ${width}x${height}): $(x_client xprop -id "$window")"

"$tool" render x.wav --size "${width}x${height}" --view spectrogram --mic 0 -o headless.png || fail "render"
# Ctrl+Home makes mic 0 current, whichever row the pointer was on at start-up.
hold_until "$window" ctrl+Home matches_headless "$window" headless.png ||
    fail "window (${width}x${height}) and headless frame differ in $differing pixels"

press_until "$window" Escape ended || fail "Esc did not close the window"
reap_viewer
[[ $status == 0 ]] || fail "exit status $status: $(cat viewer.log)"
echo "maximized test passed"
