#!/usr/bin/env bash
# Ends the wine processes of the project's prefixes: the tests' (build/wineprefix, or the one
# QB_WINEPREFIX names) and the simulated build's (build/wineprefix-sim). A plain
# `WINEPREFIX=build/wineprefix wineserver -k` reaches nothing: the scripts keep wine's server
# folder under the prefix's own TMPDIR (scripts/wine-prefix.sh), where only that TMPDIR finds it.
# For after a run stopped with Ctrl-C, or a window left open.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
for prefix in "${QB_WINEPREFIX:-$root/build/wineprefix}" "$root/build/wineprefix-sim"; do
  [ -f "$prefix/system.reg" ] || continue
  (
    QB_SIMULATED_MACHINE=
    QB_WINEPREFIX=$prefix
    source "$root/scripts/wine-prefix.sh"
    if wineserver -k </dev/null >/dev/null 2>&1; then
      echo "ended the wine processes of $prefix"
    fi
  )
done
