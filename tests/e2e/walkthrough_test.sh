#!/usr/bin/env bash
# A session in the real window through the view, mic, help, rate, End/Home and quit keys and the
# wheel's brightness in two views: after each step
# the window must show the pixels of the headless frame of the same state (zidirir-tool render),
# all but the frame-rate text. Marks, the dialogs, playback and export have their own scripts
# (marks_test, load_marks_test, dialog_test, sound_test). Held Left/Right, the right-button zoom
# and Z are not here: what they do depends on the frame times of the run.
# Arguments: the viewer, zidirir-tool, a scratch folder.
set -euo pipefail

test_seconds=180  # many steps, and a dozen renders before the first
source "$(dirname "$(realpath "$0")")/x_session.bash" "$@"
start_xvfb

"$tool" synth -o x.wav --mics 8 --seconds 2 || fail "synth"
# The pointer rests at (5, 5) in the window, as the renders have it (the Array view's mic follows
# its row, the Oscilloscope view draws its line and lists samples from it). The Oscilloscope view's
# scale glides from frame to frame and stops close to its goal, where it stops depending on
# where it came from: so that view is visited once, last, from its first frame as a render's
# is, and both have run enough frames to settle.
expect() {
    local name=$1
    shift
    "$tool" render x.wav --size 800x600 --mouse 5,5 "$@" -o "$name.png" || fail "render $name"
}
expect spectrogram0 --view spectrogram --mic 0
expect spectrogram1 --view spectrogram --mic 1
expect array --view array --mic 0
expect spectrogram7 --view spectrogram --mic 7
expect help7 --view spectrogram --mic 7 --help-screen
expect rate16000 --view spectrogram --mic 7 --help-screen --rate 16000
expect rate14000 --view spectrogram --mic 7 --help-screen --rate 14000
expect oscilloscope7 --view oscilloscope --mic 7 --help-screen --rate 14000 --frames 2000
expect brighter7 --view spectrogram --mic 7 --help-screen --rate 14000 --wheel 1
# End shows the last window's width of samples: 40000 samples, 800 columns of 40000 / 768.
end_start=$(python3 -c 'print(repr(40000 - 800 * (40000 / 768)))')
expect end7 --view spectrogram --mic 7 --help-screen --rate 14000 --wheel 1 --view-start "$end_start"
expect array_help --view array --mic 0 --help-screen --rate 14000
expect array_darker --view array --mic 0 --help-screen --rate 14000 --wheel -1

"$viewer" x.wav /800x600 >viewer.log 2>&1 &
viewer_pid=$!
window=$(wait_window "$title") || fail "no window: $(cat viewer.log)"
xdo mousemove --window "$window" 5 5 || fail "mousemove"
shows() { matches_headless "$window" "$1.png"; }
step() {  # step NAME KEY: the key (one that sets, so pressing it again is harmless) is pressed
    # until the window shows NAME's frame
    press_until "$window" "$2" shows "$1" || fail "after $2: the window is not $1 ($differing pixels differ)"
}
step_once() {  # step_once NAME KEY: for a key that steps, pressed once only
    focus "$window" || fail "no focus"
    xdo key "$2" || true
    poll "$step_seconds" shows "$1" || fail "after $2: the window is not $1 ($differing pixels differ)"
}

step_click() {  # step_click NAME BUTTON: one click of the button (4 and 5 are wheel notches)
    focus "$window" || fail "no focus"
    xdo click "$2" || true
    poll "$step_seconds" shows "$1" || fail "after button $2: the window is not $1 ($differing pixels differ)"
}

hold_until "$window" ctrl+Home shows spectrogram0 || fail "first frame: $differing pixels differ"
step_once spectrogram1 Down                  # the next mic
step array F2                                # the Array view: the mic under the pointer (mic 0)
step spectrogram0 F4
step_once spectrogram7 Next                  # Page Down: 16 mics on, the last at most
step help7 F1
step rate16000 1                             # keys 1-4 set the playback rate (the status line's "hz")
step_once rate14000 3
step oscilloscope7 F3
step rate14000 Return                        # Enter alternates the Oscilloscope and Spectrogram views
step_click brighter7 4                       # a wheel notch away from the user: brighter
step end7 End
step brighter7 Home
step array_help F2
step_click array_darker 5                    # a notch towards the user: the Array view darker
press_until "$window" Escape ended || fail "Esc did not close the window"
reap_viewer
[[ $status == 0 ]] || fail "exit status $status: $(cat viewer.log)"
echo "walkthrough passed"
