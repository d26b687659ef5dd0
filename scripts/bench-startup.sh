#!/usr/bin/env bash
# Start-up benchmark (run when asked; not part of the tests). Under wine, on the default machine:
#  - the simulated build and the tree's bare window program start alternately ten times each, each
#    reporting the time from its process creation to its first finished paint; prints both medians
#    and their ratio (goal: at most 1.5);
#  - the simulated build's processor time while its window stands idle for 10 s, once its start-up
#    animation has ended (goal: under 1 % of a core), and its timer events meanwhile (goal: 0);
#  - the size of the production x86_64 executable (goal: under 3 MB).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
source "$root/scripts/configure.sh"
qb_configure x86_64
build="$root/build/x86_64"
cmake --build "$build" -j "$(nproc)" --target Quillbox QuillboxSim bare_window close_window >/dev/null

source "$root/scripts/display.sh"
# Both programs run as scripts/run.sh runs the simulated build: in its prefix, where the build
# folder is C:\quillbox.
report=$(mktemp -p "$build" paint-report.XXXXXX)
trap 'wineserver -k >/dev/null 2>&1 || true; qb_stop_xvfb; rm -f "$report"' EXIT
qb_start_xvfb
QB_SIMULATED_MACHINE="$root/sim/machines/default.machine"
source "$root/scripts/wine-env.sh"
cd "$WINEPREFIX/drive_c"
windows_build='C:\quillbox\x86_64'
windows_report="$windows_build\\$(basename "$report")"

# start EXE: runs it with a fresh report file and waits for its first paint; leaves its pid in
# $program. stop CLASS: closes its window and waits for it.
start() {
  : >"$report"
  QUILLBOX_PAINT_REPORT="$windows_report" wine "$1" </dev/null >/dev/null 2>&1 &
  program=$!
  for _ in $(seq 600); do
    grep -q first-paint-ms "$report" && return 0
    sleep 0.05
  done
  echo "no paint from $1" >&2
  exit 1
}
stop() {
  wine "$windows_build\\tests\\tools\\close_window.exe" "$1" </dev/null >/dev/null 2>&1 || true
  wait "$program" || true
}
paint_ms() { awk '/first-paint-ms/ {print $2; exit}' "$report"; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

sim_times=() bare_times=()
for _ in $(seq 10); do
  start "$windows_build\\simulated\\QuillboxSim.exe"; sim_times+=("$(paint_ms)"); stop TfrmMainForm
  start "$windows_build\\tests\\tools\\bare_window.exe"; bare_times+=("$(paint_ms)"); stop QuillboxBareWindow
done
sim_median=$(printf '%s\n' "${sim_times[@]}" | median)
bare_median=$(printf '%s\n' "${bare_times[@]}" | median)
echo "first paint, simulated build: median $sim_median ms (${sim_times[*]})"
echo "first paint, bare window:     median $bare_median ms (${bare_times[*]})"
awk -v a="$sim_median" -v b="$bare_median" 'BEGIN {printf "ratio: %.2f (goal <= 1.5)\n", a / b}'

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
