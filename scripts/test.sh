#!/usr/bin/env bash
# Sets up the machine, builds both Windows targets and runs every test under wine.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh

jobs=$(nproc)
build="$root/build"

configure() {  # arch, extra cmake arguments...
  local arch=$1; shift
  if [ ! -f "$build/$arch/build.ninja" ]; then
    cmake -S "$root" -B "$build/$arch" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch.cmake" "$@" >/dev/null
  fi
}

configure x86_64
configure i686 -DQB_BUILD_TESTS=OFF
cmake --build "$build/x86_64" -j "$jobs"
cmake --build "$build/i686" -j "$jobs"

# The parsers of outside bytes, natively under the sanitizers: their portable tests and a short
# run of every fuzz target (the campaign is scripts/fuzz.sh on its own).
bash "$root/scripts/fuzz.sh" --check

source "$root/scripts/wine-env.sh"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
ctest --test-dir "$build/x86_64" --output-on-failure -j "$jobs" --timeout 300
