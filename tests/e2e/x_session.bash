# Shared by the end-to-end scripts (sourced, not a test of its own): a private Xvfb, the viewer's
# process, windows found by name, keyboard focus and keys that are pressed until they act.
#
# These run in CI on a loaded machine, so nothing here relies on a fixed pause: every wait polls
# for what it needs, up to a generous limit, and the whole script ends within test_seconds.
# Bare Xvfb has no window manager (a script that needs one starts it with start_window_manager),
# so focus is set explicitly and only once a window is viewable (XSetInputFocus on an unmapped
# window is an X error). A key can still be lost when it arrives before the program is ready for
# it, so keys are pressed again until their effect shows; only keys whose repetition is harmless
# are used that way.
#
# The caller sets -euo pipefail and sources this with its own arguments (the viewer, zidirir-tool,
# a scratch folder); this takes them as the absolute paths viewer, tool and scratch and starts in
# a fresh scratch folder.

viewer=$(realpath "$1")
tool=$(realpath "$2")
scratch=$(realpath -m "$3")
title="ZIDIrir: many channel WAV viewer"

test_seconds=${test_seconds:-90}   # the whole script, a second run included, even when failing
step_seconds=40   # one wait
# A second run (see fail) keeps the first one's end.
now=$(date +%s)
x_session_end=${x_session_end:-$((now + test_seconds))}
test_end=$((SECONDS + x_session_end - now))
rerun=(bash "$(realpath "$0")" "$viewer" "$tool" "$scratch")

rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"

# Private runtime and settings folders, so parallel runs and the user's own settings never mix.
export XDG_RUNTIME_DIR XDG_CONFIG_HOME=$PWD/config XDG_DATA_HOME=$PWD/data XDG_CACHE_HOME=$PWD/cache
XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
export SDL_AUDIODRIVER=dummy

xvfb_pid=""
wm_pid=""
viewer_pid=""
cleanup() {
    if [[ -n $viewer_pid ]] && alive; then
        kill "$viewer_pid" 2>/dev/null || true
    fi
    if [[ -n $wm_pid ]]; then kill "$wm_pid" 2>/dev/null || true; fi
    if [[ -n $xvfb_pid ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    # SDL turns SIGTERM into a quit event, which a viewer inside a message box never reads;
    # without its display it ends anyway, but never leave it behind.
    if [[ -n $viewer_pid ]]; then
        for _ in $(seq 30); do
            alive || break
            sleep 0.1
        done
        if alive; then kill -KILL "$viewer_pid" 2>/dev/null || true; fi
    fi
    rm -rf "$XDG_RUNTIME_DIR"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP  # through the exit trap, so nothing is left running

# Xvfb on a loaded machine has been seen, rarely, to stop answering some of its clients (the
# viewer waiting in XSync, xwininfo waiting for its reply, the server idle). That is no fault
# of the viewer, so a failure after an X client had to be stopped runs the script once more on
# a fresh server, within the same time limit.
fail() {
    echo "FAIL: $*" >&2
    if [[ -n $wm_pid ]]; then echo "openbox printed: $(cat "$scratch/wm.log")" >&2; fi
    if [[ -z ${x_second_run:-} ]] && { [[ -e $scratch/x_server_stalled ]] || map_request_ignored; }; then
        echo "The X server or window manager stopped answering; once more on fresh ones." >&2
        cleanup
        trap - EXIT
        export x_session_end x_second_run=1
        exec "${rerun[@]}"
    fi
    exit 1
}

# A window manager has been seen, once and only on a loaded machine, never to act on the viewer's
# map request: the window stayed unmapped outside any frame, and SDL waits until it is mapped.
# Like a stalled server, that is no fault of the viewer.
map_request_ignored() {
    [[ -n $wm_pid ]] || return 1
    local id
    for id in $(xwin -root -children | awk -v name="\"$title\":" 'index($0, name) {print $1}'); do
        xwin -id "$id" | grep -q "Map State: IsUnMapped" && return 0
    done
    return 1
}

# True while the viewer runs (an ended viewer not yet waited for still answers kill -0).
alive() {
    local state
    state=$(ps -o stat= -p "$viewer_pid" 2>/dev/null) || return 1
    [[ $state != Z* ]]
}
ended() { ! alive; }

# Runs "${@:2}" every 0.1 s until it succeeds or $1 seconds (and no more than the script's
# remaining time) have passed.
poll() {
    local limit=$((SECONDS + $1))
    ((limit < test_end)) || limit=$test_end
    shift
    until "$@"; do
        ((SECONDS < limit)) || return 1
        sleep 0.1
    done
}

xvfb_ready() {
    [[ -s display.txt ]] && return 0
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat xvfb.log)"
    return 1
}

# GTK's file chooser keeps its settings in a private key file (there is no session bus) and
# starts in the folder the viewer was started from, so a file is chosen without typing a path:
# typed keys race with the chooser switching to its location field and completing names.
private_chooser_settings() {
    export GSETTINGS_BACKEND=keyfile
    mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
    printf "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n" >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
}

# Xvfb picks a free display itself and writes its number, so parallel runs never collide. The
# plain scheduler leaves out the smart scheduler's timer signals, one moving part less under load.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset -dumbSched 3>display.txt >xvfb.log 2>&1 &
    xvfb_pid=$!
    poll "$step_seconds" xvfb_ready || fail "Xvfb gave no display: $(cat xvfb.log)"
    export DISPLAY=":$(head -n 1 display.txt)"
    # The pointer rests in the corner, away from every window, so no key strays into a window
    # under it while the focus reverts.
    xdo mousemove 0 0 || fail "xdotool cannot reach $DISPLAY"
}

# A window manager is running once it has put its check window on the root window, and has set
# up its screen once it has published the work area (late in its start-up).
wm_ready() {
    kill -0 "$wm_pid" 2>/dev/null || fail "openbox did not start: $(cat wm.log)"
    x_client xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id" &&
        x_client xprop -root _NET_WORKAREA | grep -q "="
}

# Openbox on the private display, for what only a window manager does (maximizing a window).
# Its settings are its defaults: the private XDG_CONFIG_HOME holds none.
start_window_manager() {
    openbox --sm-disable >wm.log 2>&1 &
    wm_pid=$!
    poll "$step_seconds" wm_ready || fail "openbox is not managing $DISPLAY: $(cat wm.log)"
}

# An X client that can neither hang the script nor end it on an X error; one that has to be
# stopped is noted for fail.
x_client() {
    local status=0
    timeout 10 "$@" 2>/dev/null || status=$?
    if ((status == 124)); then : >"$scratch/x_server_stalled"; fi
    return "$status"
}
xdo() { x_client xdotool "$@"; }
xwin() { x_client xwininfo "$@"; }

viewable() { xwin -id "$1" | grep -q "Map State: IsViewable"; }

# The viewable windows whose whole name is $1, wherever they are in the tree: a window manager
# puts each top-level window into a frame of its own. (xwininfo also lists windows without a
# class hint, such as SDL's message box, which xdotool's search skips.)
windows_named() {
    local id
    for id in $(xwin -root -tree | awk -v name="\"$1\":" 'index($0, name) {print $1}'); do
        if viewable "$id"; then echo "$id"; fi
    done
}

# Sets $found to the first viewable window named $1 that is not $2; true also once the viewer
# has ended, since no window can come then.
window_shown() {
    local id
    for id in $(windows_named "$1"); do
        [[ $id != "${2:-}" ]] && { found=$id; return 0; }
    done
    ended
}

# Prints the first viewable window named $1 that is not $2; fails if the viewer ends first or
# none shows in time.
wait_window() {
    local found=""
    poll "$step_seconds" window_shown "$@" && [[ -n $found ]] && echo "$found"
}

gone() { ! viewable "$1"; }

# Window $1 has the keyboard focus, given it now if need be (getwindowfocus prints decimal ids).
has_focus() {
    [[ $(xdo getwindowfocus -f) == $(($1)) ]] && return 0
    viewable "$1" && xdo windowfocus "$1" >/dev/null
    [[ $(xdo getwindowfocus -f) == $(($1)) ]]
}
focus() { poll 5 has_focus "$1"; }

# Presses key $2 in window $1 until "${@:3}" holds; a press that shows no effect within a few
# seconds is repeated.
press_until() {
    local window=$1 key=$2
    shift 2
    until "$@"; do
        ((SECONDS < test_end)) || return 1
        if focus "$window"; then xdo key "$key" || true; fi
        poll 5 "$@" && return 0
    done
}

# Holds keys $2 (for a moment, so the frame loop sees them held) in window $1 until "${@:3}"
# holds; repeated when a hold shows no effect within a few seconds.
hold_until() {
    local window=$1 keys=$2
    shift 2
    until "$@"; do
        ((SECONDS < test_end)) || return 1
        if focus "$window"; then
            xdo keydown "$keys" || true
            sleep 0.3
            xdo keyup "$keys" || true
        fi
        poll 5 "$@" && return 0
    done
}

# Waits for the viewer to end and sets $status to its exit status.
reap_viewer() {
    status=0
    wait "$viewer_pid" || status=$?
    viewer_pid=""
}

# True when window $1 shows the pixels of the headless frame $2 but for the frame-rate text,
# " 60.00 fps" at (W - 60, H - 30), 10 characters of 6 x 8 pixels. Sets $differing.
matches_headless() {
    local width height mask
    read -r width height < <(identify -format "%w %h" "$2")
    mask="rectangle $((width - 60)),$((height - 30)) $((width - 1)),$((height - 23))"
    differing="no grab"
    x_client import -window "$1" png:grab.png || return 1
    convert grab.png -fill black -draw "$mask" grab-masked.png
    convert "$2" -fill black -draw "$mask" headless-masked.png
    differing=$(compare -metric AE grab-masked.png headless-masked.png null: 2>&1 || true)
    [[ $differing == 0 ]]
}
