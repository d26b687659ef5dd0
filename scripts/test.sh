#!/usr/bin/env bash
# Sets up the machine, builds both Windows targets and runs every test under wine.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh

jobs=$(nproc)
build="$root/build"

source "$root/scripts/configure.sh"
qb_configure x86_64 -DQB_BUILD_TESTS=ON
qb_configure i686 -DQB_BUILD_TESTS=OFF
cmake --build "$build/x86_64" -j "$jobs"
cmake --build "$build/i686" -j "$jobs"

# The parsers of outside bytes, natively under the sanitizers: their portable tests and a short
# run of every fuzz target (the campaign is scripts/fuzz.sh on its own).
bash "$root/scripts/fuzz.sh" --check

# The application's tests show windows: a display of our own when there is none.
source "$root/scripts/display.sh"
source "$root/scripts/wine-prefix.sh"  # before the trap: its wineserver -k ends our prefix's processes only
trap 'wineserver -k >/dev/null 2>&1 || true; qb_stop_xvfb' EXIT
qb_start_xvfb
source "$root/scripts/wine-env.sh"
# Standard-error files of test programs that an earlier run, stopped outright, left behind.
rm -f "$TMPDIR"/quillbox-stderr.*
ctest --test-dir "$build/x86_64" --output-on-failure --no-tests=error -j "$jobs" --timeout 300
