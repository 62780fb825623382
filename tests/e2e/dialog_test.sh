#!/usr/bin/env bash
# Started without a file, the viewer asks for one in the GTK open dialog. Cancelled, it says
# "Please specify a WAV file at command prompt", with nothing of the closed dialog left in its
# window, and ends with status 255; given a file through the dialog, it shows that file and
# ends with 0 on Esc.
# Arguments: the viewer, zidirir-tool, a scratch folder.
set -euo pipefail
dialog_title="LOAD WAV file..."

source "$(dirname "$(realpath "$0")")/x_session.bash" "$@"

private_chooser_settings

start_xvfb

# Prints "x y width height" of window $1, x and y on the screen.
placement() {
    xwin -id "$1" | awk '/Absolute upper-left X:/ {x = $4} /Absolute upper-left Y:/ {y = $4}
        /Width:/ {w = $2} /Height:/ {h = $2} END {print x, y, w, h}'
}

# The main window, the box over it left out, is all black: no frame has been drawn yet, and
# the chooser that covered it is gone. (The viewer's window has no background: a part that was
# covered keeps whatever was on the screen until the viewer draws it again.)
# Sets $painted to the brightest value found, in the grab's quantum.
main_black_around_box() {
    local mx my bx by bw bh
    read -r mx my _ < <(placement "$main")
    read -r bx by bw bh < <(placement "$box")
    painted="no grab"
    x_client import -window "$main" png:cancel-grab.png || return 1
    # A margin of a few pixels takes in the box's border.
    painted=$(convert cancel-grab.png -fill black \
        -draw "rectangle $((bx - mx - 4)),$((by - my - 4)) $((bx - mx + bw + 3)),$((by - my + bh + 3))" \
        -format "%[max]" info:) || return 1
    [[ $painted == 0 ]]
}

# Cancel: the box, then status 255. Esc in the box would close it as well, so a repeated Esc
# is harmless. This run has no settings backend of its own and no session bus, as on a machine
# reached over ssh: GTK must not fill standard error with its settings store's warnings.
env -u GSETTINGS_BACKEND -u DBUS_SESSION_BUS_ADDRESS "$viewer" /800x600 >cancel.log 2>&1 &
viewer_pid=$!
main=$(wait_window "$title") || fail "no main window: $(cat cancel.log) $(xwin -root -children)"
dialog=$(wait_window "$dialog_title") || fail "no open dialog: $(cat cancel.log)"
press_until "$dialog" Escape gone "$dialog" || fail "Esc did not cancel the open dialog"
box=$(wait_window "$title" "$main") || fail "no message box: $(cat cancel.log)"
# The viewer repaints before it shows the box; a slow server may show that a little later.
poll "$step_seconds" main_black_around_box || fail "the closed chooser still shows in the main window (brightest value $painted)"
press_until "$box" Return ended || fail "Return did not close the message box: $(xwin -root -children)"
reap_viewer
[[ $status == 255 ]] || fail "cancel ended with $status: $(cat cancel.log)"
grep -q "Please specify a WAV file at command prompt" cancel.log || fail "box text missing: $(cat cancel.log)"
! grep -qi "dconf\|GLib-GIO" cancel.log || fail "GTK's warnings on standard error: $(head -5 cancel.log)"

# Chosen in the dialog: the window shows that file (its path heads the frame) and Esc ends the
# viewer normally. The chooser lists a folder holding only that file and selects it once listed;
# Return before then does nothing, so it is pressed until the dialog closes.
mkdir pick
"$tool" synth -o pick/chosen.wav --mics 4 --seconds 1 || fail "synth"
"$tool" render "$PWD/pick/chosen.wav" --size 640x480 --view spectrogram --mic 0 -o headless.png || fail "render"
(cd pick && exec "$viewer" /640x480) >chosen.log 2>&1 &
viewer_pid=$!
main=$(wait_window "$title") || fail "no main window: $(cat chosen.log) $(xwin -root -children)"
dialog=$(wait_window "$dialog_title") || fail "no open dialog: $(cat chosen.log)"
press_until "$dialog" Return gone "$dialog" || fail "Return did not open the listed file"
# Ctrl+Home makes mic 0 current, whichever row the pointer was on at start-up.
hold_until "$main" ctrl+Home matches_headless "$main" headless.png ||
    fail "the window is not the chosen file's frame ($differing pixels differ): $(cat chosen.log)"
press_until "$main" Escape ended || fail "Esc did not close the window"
reap_viewer
[[ $status == 0 ]] || fail "a chosen file ended with $status: $(cat chosen.log)"
echo "dialog test passed"
