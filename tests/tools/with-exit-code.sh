#!/usr/bin/env bash
# Runs a command and prints, after everything it printed, the line "exit: <its exit code>". A test
# whose pattern over the output ends with "exit: 0" thereby also fails on a command that crashes
# or fails after it printed all it should.
"$@"
echo "exit: $?"
