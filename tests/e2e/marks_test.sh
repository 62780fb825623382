#!/usr/bin/env bash
# Marks in the real window: Insert, a drag of the new mark's end edge, a typed name, Ctrl+S
# through the GTK save dialog (a name typed without its extension), Alt+S exporting the mark
# through it too, one more character, then Esc, Yes, and the file as written at exit.
# Arguments: the viewer, zidirir-tool, a scratch folder.
set -euo pipefail

source "$(dirname "$(realpath "$0")")/x_session.bash" "$@"

private_chooser_settings

start_xvfb

# 20000 samples in 800 columns: 20000 / 768 samples per column. Rows 512 .. 651 are the edge
# band, 652 .. 666 the mark bar.
"$tool" synth -o x.wav --mics 4 --seconds 1 || fail "synth"
"$tool" render x.wav --size 800x700 --view spectrogram --mic 0 -o headless.png || fail "render"
"$viewer" x.wav /800x700 >viewer.log 2>&1 &
viewer_pid=$!
window=$(wait_window "$title") || fail "no window: $(cat viewer.log)"
# The frame loop runs once the first frame shows; from then on keys and buttons reach it.
hold_until "$window" ctrl+Home matches_headless "$window" headless.png ||
    fail "the first frame did not show ($differing pixels differ): $(cat viewer.log)"

# Each action waits a few frames, so the frame loop sees the button held and the pointer moved.
settle() { sleep 0.5; }
focus "$window" || fail "no focus"
xdo mousemove --window "$window" 200 600 || fail "mousemove"
settle
xdo key Insert || fail "Insert"
settle
xdo mousedown 1 || fail "mousedown"
settle
xdo mousemove --window "$window" 300 600 || fail "drag"
settle
xdo mouseup 1 || fail "mouseup"
settle
xdo mousemove --window "$window" 250 660 || fail "to the mark bar"
settle
xdo type --delay 50 "Owl" || fail "typing"
settle

xdo key ctrl+s || fail "Ctrl+S"
dialog=$(wait_window "SAVE marker file...") || fail "no save dialog: $(cat viewer.log)"
focus "$dialog" || fail "no focus on the dialog"
# The name field holds the proposed name; replace it with one typed without its extension.
xdo key ctrl+a || true
xdo type --delay 50 "picked" || fail "typing the file name"
press_until "$dialog" Return gone "$dialog" || fail "Return did not close the save dialog"
saved() { [[ -s picked.csv ]]; }
poll "$step_seconds" saved || fail "picked.csv was not written: $(ls) $(cat viewer.log)"
expected=$'1,1\r\n5208,7812,0,Owl\r'
[[ $(cat picked.csv) == "$expected" ]] || fail "picked.csv holds: $(od -c picked.csv)"

# Alt+S with the mark selected: its range of mic 0 as a one-channel 32-bit WAV, through the
# save dialog again (a name typed without its extension gets ".wav").
focus "$window" || fail "no focus back on the viewer"
xdo key alt+s || fail "Alt+S"
export_dialog=$(wait_window "SAVE selected mark of current channel to WAV file...") ||
    fail "no export dialog: $(cat viewer.log)"
focus "$export_dialog" || fail "no focus on the export dialog"
xdo key ctrl+a || true
xdo type --delay 50 "owl" || fail "typing the export name"
press_until "$export_dialog" Return gone "$export_dialog" || fail "Return did not close the export dialog"
exported() { [[ -s owl.wav && $(stat -c %s owl.wav) == $((44 + (7812 - 5208) * 4)) ]]; }
poll "$step_seconds" exported || fail "owl.wav is not the mark's 2604 samples: $(ls -l) $(cat viewer.log)"
"$tool" export x.wav --mic 0 --start 5208 --end 7812 -o expected_owl.wav || fail "tool export"
cmp -s owl.wav expected_owl.wav || fail "owl.wav differs from the tool's export of the same range"

# One more character: the marks change again, so Esc asks, and Yes writes them at exit to the
# file chosen last.
focus "$window" || fail "no focus back on the viewer"
xdo type "s" || fail "typing"
settle
box_or_end() { window_shown "$title" "$window"; }
press_until "$window" Escape box_or_end || fail "Esc showed no box"
box=$(wait_window "$title" "$window") || fail "no question box (the viewer ended): $(cat viewer.log)"
press_until "$box" Return ended || fail "Return did not answer the box"
reap_viewer
[[ $status == 0 ]] || fail "exit status $status: $(cat viewer.log)"
grep -q "Save mark changes to $scratch/picked.csv?" viewer.log || fail "question missing: $(cat viewer.log)"
expected=$'1,1\r\n5208,7812,0,Owls\r'
[[ $(cat picked.csv) == "$expected" ]] || fail "at exit picked.csv holds: $(od -c picked.csv)"
echo "marks test passed"
