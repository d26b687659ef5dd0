#!/usr/bin/env bash
# Times the start-up PCI scan (65536 functions through TMyIo, the stand-in port-I/O kit and the
# seam) against the same port accesses made straight on the simulated machine, under wine.
#   bash scripts/bench-pci.sh [machine-description (default: the default machine)] [runs]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
build="$root/build"
source "$root/scripts/configure.sh"
qb_configure x86_64 -DQB_BUILD_TESTS=ON
cmake --build "$build/x86_64" --target pci-bench -j 4 >/dev/null

source "$root/scripts/wine-env.sh"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
machine="${1:-$root/sim/machines/default.machine}"
qb_unrandomized wine "$build/x86_64/tests/tools/pci-bench.exe" "Z:$(realpath "$machine")" "${2:-7}"
