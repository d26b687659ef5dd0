#!/usr/bin/env bash
# Runs a command and prints, after everything it printed, the line "exit: <its exit code>". A test
# whose pattern over the output ends with "exit: 0" thereby also fails on a command that crashes
# or fails after it printed all it should. Wine's debugger is kept out, so that a crash ends the
# command at once (with a failing exit code) instead of waiting in the debugger until time-out.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winedbg.exe="
"$@"
echo "exit: $?"
