#!/usr/bin/env bash
# Ctrl+L in the real window: the GTK open dialog "LOAD marker file..." lists the folder's only
# marker file (its filter hides the recording), Return loads it, and the window shows its marks
# exactly as the tool renders them from the same file.
# Arguments: the viewer, zidirir-tool, a scratch folder.
set -euo pipefail
dialog_title="LOAD marker file..."

source "$(dirname "$(realpath "$0")")/x_session.bash" "$@"

private_chooser_settings

start_xvfb

# The chooser opens on the viewer's folder, which holds just the recording and the marker file
# (the scratch folder itself also has the session's settings folders, listed first).
mkdir rec
cd rec
"$tool" synth -o x.wav --mics 4 --seconds 1 || fail "synth"
# Two marks of mic 0, one of them named; not the recording's own marker file (x.wav.csv), so
# nothing is loaded at start-up.
printf '2,1\r\n2000,6000,0,Owl\r\n9000,15000,0,\r\n' >other.csv
"$tool" render x.wav --size 800x600 --view spectrogram --mic 0 -o plain.png || fail "render"
"$tool" render x.wav --size 800x600 --view spectrogram --mic 0 --marks other.csv -o marked.png || fail "render marks"
[[ $(compare -metric AE plain.png marked.png null: 2>&1 || true) != 0 ]] || fail "the marks do not show in the tool's frame"
"$viewer" x.wav /800x600 >viewer.log 2>&1 &
viewer_pid=$!
window=$(wait_window "$title") || fail "no window: $(cat viewer.log)"
hold_until "$window" ctrl+Home matches_headless "$window" plain.png ||
    fail "the first frame did not show ($differing pixels differ): $(cat viewer.log)"

focus "$window" || fail "no focus"
xdo key ctrl+l || fail "Ctrl+L"
dialog=$(wait_window "$dialog_title") || fail "no open dialog: $(cat viewer.log)"
# The chooser selects the listed file once it has read the folder; Return before then does nothing.
press_until "$dialog" Return gone "$dialog" || fail "Return did not choose the marker file"
poll "$step_seconds" matches_headless "$window" marked.png ||
    fail "the loaded marks differ from the tool's frame in $differing pixels: $(cat viewer.log)"

# Nothing was changed, so Esc asks nothing and writes nothing.
press_until "$window" Escape ended || fail "Esc did not close the window"
reap_viewer
[[ $status == 0 ]] || fail "exit status $status: $(cat viewer.log)"
[[ ! -e x.wav.csv ]] || fail "a marker file was written without a change"
echo "load marks test passed"
