#!/usr/bin/env bash
# The simulated build on the machine with a hot-plug bay (sim/machines/hotplug.machine), its bay's
# times made short: the drive list goes from 2 items to 3 when the disk is pushed in and back to 2
# when it is pulled out. Only node changes announce the disk (it has no volume yet), so the second
# rescan needs the debounce's stopwatch to have seen the seconds between them pass.
# It waits on the list itself, with a generous bound. It runs in the simulated build's own prefix,
# as scripts/run.sh does (the tests' prefix holds the single-instance mutex of other tests), and on
# a display of its own: the window hears device changes only once it has been activated, which
# other tests' windows on a shared display may keep from it.
#     hotplug-test.sh <build folder>
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
case "$build/" in
  "$root/build/"?*) ;;
  *) echo "the build folder must lie in $root/build" >&2; exit 1 ;;
esac
# The program sees the build tree as C:\quillbox.
windows_build="C:\\quillbox\\$(echo "${build#"$root/build/"}" | tr / '\\')"

folder=$(mktemp -d -p "$build" hotplug-test.XXXXXX)
program=
prefix=
finish() {
  if [ -n "$program" ]; then kill "$program" 2>/dev/null || true; fi
  # Only the simulated build's server: the tests' prefix, which ctest's environment names, serves
  # the other tests.
  if [ -n "$prefix" ]; then WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true; fi
  qb_stop_xvfb
  rm -rf "$folder"
}
machine="$folder/hotplug.machine"
sed -e 's/^plug-at = 10$/plug-at = 4/' -e 's/^unplug-at = 25$/unplug-at = 8/' \
  "$root/sim/machines/hotplug.machine" >"$machine"
if [ "$(grep -c -e '^plug-at = 4$' -e '^unplug-at = 8$' "$machine")" != 2 ]; then
  echo "the bay's times (plug-at = 10, unplug-at = 25) are no longer in hotplug.machine" >&2
  rm -rf "$folder"
  exit 1
fi

source "$root/scripts/display.sh"
trap finish EXIT
unset DISPLAY
qb_start_xvfb
QB_SIMULATED_MACHINE=$machine
source "$root/scripts/wine-env.sh"
prefix=$WINEPREFIX
cd "$WINEPREFIX/drive_c"
qb_unrandomized wine "$windows_build\\simulated\\QuillboxSim.exe" </dev/null >/dev/null 2>&1 &
program=$!
status=0
qb_unrandomized wine "$windows_build\\tests\\tools\\combo_counts.exe" TfrmMainForm 120 2 3 2 </dev/null || status=1
qb_unrandomized wine "$windows_build\\tests\\tools\\close_window.exe" TfrmMainForm </dev/null >/dev/null 2>&1 || true
wait "$program" || true
program=
exit $status
