#!/usr/bin/env bash
# Runs a Windows program under wine for ctest: the build's emulator (cmake/toolchain-*.cmake).
#
# Wine starts its own system processes (the desktop's explorer.exe, the services) on demand, from
# whichever program first needs them, and they inherit that program's standard error. The
# desktop's process lives until no program uses the desktop any more: had it inherited ctest's
# pipe, ctest would wait for the end of a test's output long after the test had ended, as long as
# other tests kept the desktop in use. So standard error goes to a file, shown once the program
# has ended; standard output, which wine never hands to its system processes, stays ctest's.
#
# Wine's own error messages (its "err" class) go to that file too, but are shown only when the
# program fails: a program that wine could not start or load then says why.
# The project's prefix, never one the caller exported (scripts/wine-prefix.sh).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/wine-prefix.sh"
# Named with this script's process id: a later scripts/test.sh removes the file only once its
# writer has gone.
err=$(mktemp "$TMPDIR/quillbox-stderr.$$.XXXXXX") || exit 1
# The file goes on every exit, an interrupted run's too (Ctrl-C in ctest, a TERM). The program
# runs as a child that the script waits for: bash runs a signal's trap only once its foreground
# command has ended, so a program held in the foreground would keep the file past the signal.
# A run killed outright (KILL) leaves its file to the next scripts/test.sh, which removes it.
program=
stop() {
  [ -n "$program" ] && kill -TERM "$program" 2>/dev/null
  exit "$1"
}
trap 'rm -f "$err"' EXIT
trap 'stop 130' INT
trap 'stop 143' TERM
# Without address randomization, as qb_unrandomized in wine-env.sh explains. Standard input is
# passed on explicitly: a background command would otherwise read from /dev/null.
WINEDEBUG=-all,err+all setarch "$(uname -m)" -R wine "$@" 2>"$err" <&0 &
program=$!
wait "$program"
status=$?
program=
if [ "$status" -eq 0 ]; then
  grep -Ev '^[0-9a-f]{4,}:err:' "$err" >&2
else
  cat "$err" >&2
  # A program that fails before it prints anything leaves at least how it ended.
  echo "wine-run: $1 ended with exit status $status" >&2
fi
exit $status
