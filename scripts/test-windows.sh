#!/usr/bin/env bash
# Cross-builds the Windows module and its tests (scripts/build-windows.sh), then runs them
# under Wine: headless, in a throwaway prefix inside the build folder, with a private Xvfb
# display. Every test needs that display, not only the one that opens the editor in a real
# window: without X, Wine creates no window at all, and JUCE delivers its messages (and with
# them the plug-in's timers) through a hidden window. Artefacts (the editor screenshots) land
# in build-windows/artefacts.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUILLMERE_WINDOWS_BUILD_DIR:-$here/build-windows}"
export QUILLMERE_WINDOWS_BUILD_DIR="$build"

seconds() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(seconds)" 'BEGIN { printf "%.1f s", b - a }'; }

start=$(seconds)
bash "$here/scripts/build-windows.sh"
echo "windows: build took $(elapsed "$start")"

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no .NET or HTML engine installers in a fresh prefix
mkdir -p "$build/artefacts"

xvfb_pid=""
cleanup()
{
    wineserver -k 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

# Xvfb picks a free display itself and reports it, so parallel runs never collide.
display_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" 2>"$build/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
if [ ! -s "$display_file" ]; then
    echo "windows: Xvfb did not start (see $build/xvfb.log)" >&2
    exit 1
fi
export DISPLAY=":$(cat "$display_file")"
rm -f "$display_file"

# One persistent Wine server with the prefix's services started here, not by the first test:
# a service that a test started would keep that test's output pipe open until the server ends.
start=$(seconds)
mkdir -p "$WINEPREFIX"
wineserver -p
wine wineboot -u >"$build/wineboot.log" 2>&1
echo "windows: Wine prefix ready in $(elapsed "$start")"

# CTest's own summary (with its total time) stays the last thing printed.
cd "$build"
ctest --output-on-failure -j "${QUILLMERE_JOBS:-$(nproc)}"
