#!/usr/bin/env bash
# The viewer started from its desktop entry, as a desktop's menu or file manager starts it: the
# entry (packaging/zidirir.desktop) is found among the user's applications, its Exec line runs
# the viewer on the chosen file, and the window shows that file.
# Arguments: the viewer, zidirir-tool, a scratch folder.
set -euo pipefail

source "$(dirname "$(realpath "$0")")/x_session.bash" "$@"
entry=$(dirname "$(realpath "$0")")/../../packaging/zidirir.desktop
start_xvfb

# The entry installed for this user only; "zidirir" on PATH is the viewer under test.
mkdir -p "$XDG_DATA_HOME/applications" bin
cp "$entry" "$XDG_DATA_HOME/applications/zidirir.desktop"
ln -s "$viewer" bin/zidirir
export PATH="$PWD/bin:$PATH"

"$tool" synth -o "chosen file.wav" --mics 4 --seconds 1 || fail "synth"
gtk-launch zidirir "$PWD/chosen file.wav" >launch.log 2>&1 || fail "gtk-launch: $(cat launch.log)"
# The launcher has gone; the viewer it started is the process showing this scratch folder's file.
launched() { viewer_pid=$(pgrep -n -f "$PWD/chosen file.wav") || return 1; }
poll "$step_seconds" launched || fail "no viewer was started: $(cat launch.log)"
window=$(wait_window "$title") || fail "no window: $(cat launch.log)"
# Maximized (no size option in the entry); the frame names the file it shows.
"$tool" render "$PWD/chosen file.wav" --size "$(xwin -id "$window" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}')" \
    --view spectrogram --mic 0 -o headless.png || fail "render"
hold_until "$window" ctrl+Home matches_headless "$window" headless.png ||
    fail "the window is not the chosen file's frame ($differing pixels differ)"
press_until "$window" Escape gone "$window" || fail "Esc did not close the window"
echo "desktop entry test passed"
