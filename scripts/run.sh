#!/usr/bin/env bash
# Builds the simulated build and opens it under wine, on the machine that QUILLBOX_MACHINE names
# (default: sim/machines/default.machine). With a display the window stays until it is closed.
# Without one it runs under an Xvfb of its own: once the window has painted, a screenshot is saved
# in the build folder and its path printed, then the window is closed and the run ends.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
source "$root/scripts/configure.sh"
qb_configure x86_64
build="$root/build/x86_64"
cmake --build "$build" -j "$(nproc)" --target QuillboxSim close_window >/dev/null

source "$root/scripts/display.sh"
headless=0
[ -n "${DISPLAY:-}" ] || headless=1
report=$(mktemp)
trap 'wineserver -k >/dev/null 2>&1 || true; qb_stop_xvfb; rm -f "$report"' EXIT
qb_start_xvfb
source "$root/scripts/wine-env.sh"

if [ $headless -eq 0 ]; then
  wine "$build/simulated/QuillboxSim.exe"
  exit 0
fi

QUILLBOX_PAINT_REPORT="$report" wine "$build/simulated/QuillboxSim.exe" </dev/null >/dev/null 2>&1 &
program=$!
for _ in $(seq 600); do
  grep -q first-paint-ms "$report" 2>/dev/null && break
  kill -0 "$program" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q first-paint-ms "$report" 2>/dev/null; then
  echo "the window did not paint" >&2
  exit 1
fi
sleep 1  # the first message box, if any, draws after the window
shot="$build/quillbox-screenshot.png"
import -window root "$shot"
echo "$shot"
wine "$build/tests/tools/close_window.exe" TfrmMainForm </dev/null >/dev/null 2>&1 || true
wait "$program" || true
