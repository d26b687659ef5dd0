#!/usr/bin/env bash
# Builds the simulated build and opens it under wine, on the machine that QUILLBOX_MACHINE names
# (default: sim/machines/default.machine). With a display the window stays until it is closed.
# Without one it runs under an Xvfb of its own: once the window has painted, a screenshot is saved
# in the build folder and its path printed, then the window is closed and the run ends.
# It runs in a wine prefix of its own whose volume letters are the machine's, each a folder in
# build/volumes/ (see scripts/wine-env.sh), never the host's drives.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
machine=${QUILLBOX_MACHINE:-$root/sim/machines/default.machine}
if [ ! -f "$machine" ]; then
  echo "no machine file: $machine" >&2
  exit 1
fi
machine=$(realpath "$machine")
cd "$root"
bash scripts/setup.sh
source "$root/scripts/configure.sh"
qb_configure x86_64 -DQB_BUILD_TESTS=ON
build="$root/build/x86_64"
cmake --build "$build" -j "$(nproc)" --target QuillboxSim close_window >/dev/null

source "$root/scripts/display.sh"
headless=0
[ -n "${DISPLAY:-}" ] || headless=1
# The report is written by the program, which sees the build folder as C:\quillbox.
report=$(mktemp -p "$build" paint-report.XXXXXX)
QB_SIMULATED_MACHINE=$machine
source "$root/scripts/wine-prefix.sh"  # before the trap: its wineserver -k ends our prefix's processes only
trap 'wineserver -k >/dev/null 2>&1 || true; qb_stop_xvfb; rm -f "$report"' EXIT
qb_start_xvfb
source "$root/scripts/wine-env.sh"
# The diagnostic scan writes its file into the prefix's C: drive, a folder of the build tree:
# a small one, not the gigabyte of a real run (the simulated build's copy of the scan library
# reads this; the production one reads nothing).
export QUILLBOX_SCAN_BYTES="${QUILLBOX_SCAN_BYTES:-67108864}"
cd "$WINEPREFIX/drive_c"
exe='C:\quillbox\x86_64\simulated\QuillboxSim.exe'

if [ $headless -eq 0 ]; then
  qb_unrandomized wine "$exe"
  exit 0
fi

QUILLBOX_PAINT_REPORT="C:\\quillbox\\x86_64\\$(basename "$report")" qb_unrandomized wine "$exe" </dev/null >/dev/null 2>&1 &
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
qb_unrandomized wine 'C:\quillbox\x86_64\tests\tools\close_window.exe' TfrmMainForm </dev/null >/dev/null 2>&1 || true
wait "$program" || true
