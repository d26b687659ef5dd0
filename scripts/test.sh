#!/usr/bin/env bash
# Sets up the machine, builds both Windows targets and runs every test under wine.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh

jobs=$(nproc)
build="$root/build"

# The long steps run each in a process group of its own, which a TERM or an INT to this command
# ends whole before the command exits: the exit trap below then stops the prefix's wine and the
# display, and nothing of the run is left to start them again. (A terminal's Ctrl-C reaches only
# this command's group; it passes it on.)
group=
starting=
in_own_group() {
  launched_before=${!:-}
  starting=1
  setsid "$@" &
  group=$!
  starting=
  local status=0
  wait "$group" || status=$?
  group=
  return "$status"
}
group_running() {  # whether a process of group $1 runs (one that has ended but not been reaped doesn't)
  ps -e -o pgid=,stat= | awk -v group="$1" '$1 == group && $2 !~ /^Z/ { found = 1 } END { exit !found }'
}
stop() {  # stop STATUS
  trap '' INT TERM
  # A signal between a step's start and `group=$!` still finds the step: $! is set at the start.
  if [ -z "$group" ] && [ -n "$starting" ] && [ "${!:-}" != "$launched_before" ]; then group=$!; fi
  if [ -n "$group" ]; then
    # TERM, whatever came: a step started in the background by a script ignores INT. The step
    # itself too, in case it has not made its group yet.
    kill -s TERM -- "-$group" "$group" 2>/dev/null || true
    for _ in $(seq 100); do group_running "$group" || break; sleep 0.1; done
    kill -s KILL -- "-$group" 2>/dev/null || true
    wait "$group" 2>/dev/null || true
  fi
  exit "$1"
}
trap 'stop 130' INT
trap 'stop 143' TERM

source "$root/scripts/configure.sh"
qb_configure x86_64 -DQB_BUILD_TESTS=ON
qb_configure i686 -DQB_BUILD_TESTS=OFF
in_own_group cmake --build "$build/x86_64" -j "$jobs"
in_own_group cmake --build "$build/i686" -j "$jobs"

# The parsers of outside bytes, natively under the sanitizers: their portable tests and a short
# run of every fuzz target (the campaign is scripts/fuzz.sh on its own).
in_own_group bash "$root/scripts/fuzz.sh" --check

# The application's tests show windows: a display of our own when there is none.
source "$root/scripts/display.sh"
source "$root/scripts/wine-prefix.sh"  # before the trap: its wineserver -k ends our prefix's processes only
trap 'wineserver -k >/dev/null 2>&1 || true; qb_stop_xvfb' EXIT
qb_start_xvfb
source "$root/scripts/wine-env.sh"
# Standard-error files of test programs that an earlier run, stopped outright, left behind: each
# name holds its launcher's process id, and a run going on meanwhile in this prefix keeps its own.
for file in "$TMPDIR"/quillbox-stderr.*; do
  writer=${file##*/quillbox-stderr.}
  writer=${writer%%.*}
  if [[ $writer =~ ^[0-9]+$ ]] && kill -0 "$writer" 2>/dev/null; then continue; fi
  rm -f "$file"
done
in_own_group ctest --test-dir "$build/x86_64" --output-on-failure --no-tests=error -j "$jobs" --timeout 300
