#!/usr/bin/env bash
# Times whole disk scans of a simulated machine of eight disks under wine: the real time per scan
# of the scan's code (the drives' own time is virtual and not counted).
#   bash scripts/bench-scan.sh [machine-description] [scans]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
build="$root/build"
source "$root/scripts/configure.sh"
qb_configure x86_64 -DQB_BUILD_TESTS=ON
cmake --build "$build/x86_64" --target scan-bench -j 4 >/dev/null

source "$root/scripts/wine-env.sh"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
machine="${1:-$root/tests/fixtures/bench-scan.machine}"
qb_unrandomized wine "$build/x86_64/tests/tools/scan-bench.exe" "Z:$(realpath "$machine")" "${2:-1000}"
