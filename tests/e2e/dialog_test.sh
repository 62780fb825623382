#!/usr/bin/env bash
# Started without a file, the viewer asks for one in the GTK open dialog. Cancelled, it says
# "Please specify a WAV file at command prompt" and ends with status 255; given a file through
# the dialog, it opens that file and ends with 0 on Esc.
# Arguments: the viewer, zidirir-tool, a scratch folder.
set -euo pipefail
viewer=$(realpath "$1")
tool=$(realpath "$2")
scratch=$3
title="ZIDIrir: many channel WAV viewer"

rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"
export XDG_RUNTIME_DIR
XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
export GSETTINGS_BACKEND=memory  # no session bus to keep the chooser's settings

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

# Waits for a top-level window whose whole name is $1 and that is not $2; prints its id. (The
# message box has no class hint, so xdotool's search does not see it; xwininfo does.)
wait_window() {
    local id
    for _ in $(seq 300); do
        for id in $(xwininfo -root -children 2>/dev/null | awk -v name="\"$1\":" 'index($0, name) {print $1}'); do
            [[ $id != "${2:-}" ]] && { echo "$id"; return 0; }
        done
        alive || return 1
        sleep 0.1
    done
    return 1
}

press() {
    xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
    shift
    xdotool "$@"
}

# Presses key $2 in window $1 until the viewer ends (a key sent while the window is still
# being mapped or focused can be lost); the exit status goes to $status.
press_until_exit() {
    status=0
    for _ in $(seq 10); do
        press "$1" key "$2"
        for _ in $(seq 30); do
            alive || break 2
            sleep 0.1
        done
    done
    alive && fail "the viewer did not end: $(cat ./*.log) $(ps -o stat=,wchan= -p "$viewer_pid")"
    wait "$viewer_pid" || status=$?
    viewer_pid=""
}

# Cancel: the box, then status 255.
"$viewer" /800x600 >cancel.log 2>&1 &
viewer_pid=$!
main=$(wait_window "$title") || fail "no main window: $(cat cancel.log)"
dialog=$(wait_window "LOAD WAV file...") || fail "no open dialog: $(cat cancel.log)"
press "$dialog" key Escape
box=$(wait_window "$title" "$main") || fail "no message box: $(cat cancel.log)"
press_until_exit "$box" Return
[[ $status == 255 ]] || fail "cancel ended with $status"
grep -q "Please specify a WAV file at command prompt" cancel.log || fail "box text missing: $(cat cancel.log)"

# Chosen in the dialog: the file opens and Esc ends the viewer normally.
"$tool" synth -o chosen.wav --mics 4 --seconds 1 || fail "synth"
"$viewer" /640x480 >chosen.log 2>&1 &
viewer_pid=$!
main=$(wait_window "$title") || fail "no main window: $(cat chosen.log)"
dialog=$(wait_window "LOAD WAV file...") || fail "no open dialog: $(cat chosen.log)"
# Typing a path that begins with "/" opens the chooser's location field.
press "$dialog" type --delay 20 "$PWD/chosen.wav"
sleep 0.3
xdotool key Return
for _ in $(seq 300); do
    xwininfo -root -children | grep -q '"LOAD WAV file...":' || break
    sleep 0.1
done
press_until_exit "$main" Escape
[[ $status == 0 ]] || fail "a chosen file ended with $status: $(cat chosen.log)"
echo "dialog test passed"
