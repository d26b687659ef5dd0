#!/usr/bin/env bash
# The test command (scripts/test.sh) on a copy of the scripts around a small project, with the
# setup, the fuzz check and wine stubbed out (wine's commands log the prefix they were given):
#  - a build/x86_64 once configured without tests is configured with them again and its tests
#    run; build/i686 stays without;
#  - a test tree with no tests fails the command;
#  - every wine command, the end-of-run wineserver -k among them, goes to the prefix in the build
#    tree, never to a WINEPREFIX the caller exported;
#  - the standard-error files that test programs' launchers left in the prefix go, but for those
#    whose launcher still runs (another run's, in the same prefix).
# The stubbed run gets none of the variables the scripts read from the caller (QB_WINEPREFIX,
# QB_SIMULATED_MACHINE) but the WINEPREFIX it is given: this test passes, and creates nothing,
# whatever the environment it runs in holds.
set -euo pipefail
source "$(dirname "$0")/test-command-fixture.sh"
mkdir -p "$work/user-prefix"

fail=0
# A folder that the caller's QB_WINEPREFIX names and that isn't there stays so.
callers_prefix=${QB_WINEPREFIX:-}
if [ -n "$callers_prefix" ] && [ -e "$callers_prefix" ]; then callers_prefix=; fi
run_test_command() {  # prints nothing; returns the command's status
  env -u QB_WINEPREFIX -u QB_SIMULATED_MACHINE PATH="$work/bin:$PATH" WINEPREFIX="$work/user-prefix" \
    DISPLAY=:99 bash "$src/scripts/test.sh" >"$work/out" 2>&1
}
cached() { sed -n "s/^QB_BUILD_TESTS:[A-Z]*=//p" "$src/build/$1/CMakeCache.txt"; }

# A tree configured without tests.
cmake -S "$src" -B "$src/build/x86_64" -G Ninja -DQB_BUILD_TESTS=OFF >/dev/null
# Launchers' files: one of a launcher that runs (this script stands for it), one of a launcher that
# has ended, one named before names held the launcher's process id.
stderr_files="$src/build/wineprefix/tmp"
mkdir -p "$stderr_files"
ended=$(bash -c 'echo $$')
touch "$stderr_files/quillbox-stderr.$$.AbC123" "$stderr_files/quillbox-stderr.$ended.AbC123" \
  "$stderr_files/quillbox-stderr.AbC123"
if ! run_test_command; then
  echo "the test command failed:" >&2; cat "$work/out" >&2; fail=1
fi
[ "$(cached x86_64)" = ON ] || { echo "build/x86_64: QB_BUILD_TESTS=$(cached x86_64)" >&2; fail=1; }
[ "$(cached i686)" = OFF ] || { echo "build/i686: QB_BUILD_TESTS=$(cached i686)" >&2; fail=1; }
[ -f "$src/build/x86_64/test-ran" ] || { echo "the tests did not run" >&2; fail=1; }
left=$(cd "$stderr_files" && echo quillbox-stderr.*)
[ "$left" = "quillbox-stderr.$$.AbC123" ] || { echo "standard-error files left: $left" >&2; fail=1; }

# Every wine command went to the build tree's prefix.
if [ ! -s "$work/wine.log" ] || grep -v " $src/build/wineprefix\$" "$work/wine.log" >&2; then
  echo "wine commands outside $src/build/wineprefix (above), or none" >&2; fail=1
fi
[ -z "$(ls -A "$work/user-prefix")" ] || { echo "the caller's prefix was written" >&2; fail=1; }

if [ -n "$callers_prefix" ] && [ -e "$callers_prefix" ]; then
  echo "the caller's QB_WINEPREFIX, $callers_prefix, was created" >&2; fail=1
fi

# A tree without tests.
touch "$src/no-tests"
rm -rf "$src/build"
if run_test_command; then
  echo "the test command passed without tests:" >&2; cat "$work/out" >&2; fail=1
fi
exit $fail
