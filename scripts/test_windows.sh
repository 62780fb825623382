#!/usr/bin/env bash
# The Windows build checked without Windows: cross-builds it (scripts/build_windows.sh), runs its
# unit tests under wine, then the real-window test of zidirir.exe under wine and Xvfb. Everything
# wine keeps (its prefix, its server, the sound server) lives in a temporary folder removed at
# the end. Called by scripts/test.sh; runs alone too once the Linux release build exists (its tool
# renders the reference frames).
#   scripts/test_windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build_windows.sh

wine_home=$(mktemp -d /tmp/zidirir-wine.XXXXXX)
xvfb_pid=""
finish() {
  WINEPREFIX=$wine_home/prefix wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$wine_home"
}
trap finish EXIT

# A private prefix and home; no Mono or Gecko offers; a crashing program ends instead of waiting
# on wine's crash dialog.
export WINEPREFIX=$wine_home/prefix HOME=$wine_home WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export XDG_RUNTIME_DIR=$wine_home/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
echo "-- wine prefix"
unset DISPLAY
wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
# Unmanaged windows close in milliseconds instead of two seconds; every unit test makes one.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
wineserver -w

# The unit tests make windows of their own: a private X server. A warm, persistent wineserver
# keeps each test at tens of milliseconds instead of seconds.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$wine_home/display" >"$wine_home/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$wine_home/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$wine_home/display")"
wineserver -p
wine cmd /c exit >/dev/null 2>&1
echo "== Windows unit tests (wine)"
(cd build/windows && ctest --output-on-failure -j"$(nproc)" -LE window)
wineserver -k
wineserver -w
kill "$xvfb_pid" 2>/dev/null || true
xvfb_pid=""
unset DISPLAY

# The window test grabs the X window as the client area, which only a managed window is.
wine reg delete 'HKCU\Software\Wine\X11 Driver' /v Managed /f >/dev/null 2>&1
wineserver -w

echo "== Windows window test (wine, Xvfb)"
(cd build/windows && ctest --output-on-failure -L window)
