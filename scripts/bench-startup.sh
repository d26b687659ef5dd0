#!/usr/bin/env bash
# Start-up benchmark (run when asked; not part of the tests). Under wine, on the default machine:
#  - the simulated build, the tree's bare window program and the production program start in turn
#    ten times each. The first two report the time from their process creation to their first
#    finished paint; the production program reports nothing, so tests/tools/first_paint.exe starts
#    it and sees that paint from outside, and does the same for the bare window as its yardstick.
#    Prints the medians, the simulated build's ratio to the bare window (goal: at most 1.5) with the
#    virtual seconds its start-up waited before that paint (the drives' pauses and command times:
#    what a real machine with these drives waits first), and the production program's ratio. Wine
#    has no format library: the production program gets the tree's stand-in "fmifs.dll" in this
#    benchmark's own scratch folder, its working folder, never beside the program. Under wine it
#    lists no disk, so it paints an empty drive list;
#  - the simulated build's processor time while its window stands idle for 10 s, once its start-up
#    animation has ended (goal: under 1 % of a core), and its timer events meanwhile (goal: 0);
#  - the size of the production x86_64 executable (goal: under 3 MB).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
source "$root/scripts/configure.sh"
qb_configure x86_64 -DQB_BUILD_TESTS=ON
build="$root/build/x86_64"
cmake --build "$build" -j "$(nproc)" --target Quillbox QuillboxSim bare_window close_window first_paint \
  fmifs_standin >/dev/null

source "$root/scripts/display.sh"
# The programs run as scripts/run.sh runs the simulated build: in its prefix, where the build
# folder is C:\quillbox.
report=$(mktemp -p "$build" paint-report.XXXXXX)
scratch=$(mktemp -d -p "$build" bench-startup.XXXXXX)
cp "$build/tests/tools/fmifs/fmifs.dll" "$scratch/"
QB_SIMULATED_MACHINE="$root/sim/machines/default.machine"
source "$root/scripts/wine-prefix.sh"  # before the trap: its wineserver -k ends our prefix's processes only
trap 'wineserver -k >/dev/null 2>&1 || true; qb_stop_xvfb; rm -f "$report"; rm -rf "$scratch"' EXIT
qb_start_xvfb
source "$root/scripts/wine-env.sh"
cd "$WINEPREFIX/drive_c"
windows_build='C:\quillbox\x86_64'
windows_report="$windows_build\\$(basename "$report")"
windows_scratch="$windows_build\\$(basename "$scratch")"
tools="$windows_build\\tests\\tools"

# start EXE: runs it with a fresh report file and waits for its first paint; leaves its pid in
# $program. watch CLASS EXE: the same through first_paint, in the scratch folder, waiting for the
# paint that first_paint sees. await WHAT KEY: waits for the report's KEY line. stop CLASS...:
# closes the windows of those classes and waits for the program.
start() {
  : >"$report"
  QUILLBOX_PAINT_REPORT="$windows_report" qb_unrandomized wine "$1" </dev/null >/dev/null 2>&1 &
  program=$!
  await "$1" first-paint-ms
}
watch() {
  : >"$report"
  QUILLBOX_PAINT_REPORT="$windows_report" qb_unrandomized wine "$tools\\first_paint.exe" "$1" "$windows_scratch" "$2" \
    </dev/null >>"$report" 2>/dev/null &
  program=$!
  await "$2" first-paint-seen-ms
}
await() {
  for _ in $(seq 600); do
    grep -q "$2" "$report" && return 0
    sleep 0.05
  done
  echo "no paint from $1" >&2
  exit 1
}
stop() {
  for class in "$@"; do
    qb_unrandomized wine "$tools\\close_window.exe" "$class" </dev/null >/dev/null 2>&1 || true
  done
  wait "$program" || true
}
value() { awk -v key="$1" '$1 == key {print $2; exit}' "$report"; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

sim_times=() sim_waits=() bare_times=() bare_seen=() production_seen=()
for _ in $(seq 10); do
  start "$windows_build\\simulated\\QuillboxSim.exe"
  sim_times+=("$(value first-paint-ms)") sim_waits+=("$(value virtual-wait-seconds)")
  stop TfrmMainForm
  watch QuillboxBareWindow "$tools\\bare_window.exe"
  await bare_window first-paint-ms
  bare_times+=("$(value first-paint-ms)") bare_seen+=("$(value first-paint-seen-ms)")
  stop QuillboxBareWindow
  # With no disk the program says so in a box above its window, and ends when the box is closed.
  watch TfrmMainForm "$windows_build\\Quillbox.exe"
  production_seen+=("$(value first-paint-seen-ms)")
  stop '#32770' TfrmMainForm
done
sim_median=$(printf '%s\n' "${sim_times[@]}" | median)
wait_median=$(printf '%s\n' "${sim_waits[@]}" | median)
bare_median=$(printf '%s\n' "${bare_times[@]}" | median)
bare_seen_median=$(printf '%s\n' "${bare_seen[@]}" | median)
production_median=$(printf '%s\n' "${production_seen[@]}" | median)
echo "first paint, simulated build:      median $sim_median ms (${sim_times[*]})"
echo "first paint, bare window:          median $bare_median ms (${bare_times[*]})"
echo "simulated build / bare window: $(ratio "$sim_median" "$bare_median") (goal <= 1.5); its start-up" \
  "waited $wait_median virtual seconds before that paint (runs: $(printf '%s\n' "${sim_waits[@]}" | sort -u |
  paste -sd ' ')), what a real machine with these drives waits before the first paint"
echo "first paint seen from outside, production program: median $production_median ms (${production_seen[*]})"
echo "first paint seen from outside, bare window:        median $bare_seen_median ms (${bare_seen[*]})"
echo "production program / bare window: $(ratio "$production_median" "$bare_seen_median")" \
  "(under wine: no disk, an empty drive list)"

# Idle: processor time of the shown window's process over 10 s, once the start-up's own work (the
# gauges' animation to their first values) has ended. The program reports its timer events only
# at its end, so the idle run's events are those of a run that stays 10 s longer than another.
settle=5
timer_events() { awk '/timer-ticks/ {print $2 + 0; exit}' "$report"; }
start "$windows_build\\simulated\\QuillboxSim.exe"
sleep "$settle"
stop TfrmMainForm
settled_events=$(timer_events)
start "$windows_build\\simulated\\QuillboxSim.exe"
sleep "$settle"
ticks_per_second=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$program/stat"; }
before=$(cpu)
sleep 10
after=$(cpu)
stop TfrmMainForm
awk -v d="$((after - before))" -v hz="$ticks_per_second" \
  'BEGIN {printf "idle processor time over 10 s: %.2f %% of a core (goal < 1 %%)\n", d / hz / 10 * 100}'
echo "timer events over the idle run: $(( $(timer_events) - settled_events )) (goal 0; start-up's own: $settled_events)"

size=$(stat -c %s "$build/Quillbox.exe")
awk -v s="$size" 'BEGIN {printf "production x86_64 executable: %d bytes, %.2f MB (goal < 3 MB)\n", s, s / 1048576}'
