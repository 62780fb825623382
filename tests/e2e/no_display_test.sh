#!/usr/bin/env bash
# Started where there is no display (over ssh without X), the viewer must not run unseen: it
# ends with status 1 and says why on standard error.
# Arguments: the viewer, zidirir-tool, a scratch folder.
set -euo pipefail
viewer=$(realpath "$1")
tool=$(realpath "$2")
scratch=$(realpath -m "$3")
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"
"$tool" synth -o x.wav --mics 2 --seconds 1
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy timeout 30 "$viewer" x.wav >viewer.log 2>&1 ||
    status=$?
[[ $status == 1 ]] || { echo "FAIL: exit status $status, wanted 1: $(cat viewer.log)" >&2; exit 1; }
grep -q "zidirir: no display: " viewer.log || { echo "FAIL: no reason given: $(cat viewer.log)" >&2; exit 1; }
echo "no-display test passed"
