#!/usr/bin/env bash
# The file-cipher fuzz target keeps its files under the fuzz build's scratch/file-cipher, and a
# new run (scripts/fuzz.sh) removes what interrupted ones left there, but not the folder of a
# process still running (another campaign's). Runs on the fuzz build that the test command's fuzz
# check made (build/fuzz); skipped without one.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build="$source_dir/build/fuzz"
if [ ! -x "$build/fuzz-file-cipher" ]; then
  echo "no fuzz build at $build (bash scripts/fuzz.sh --check makes it)"
  exit 77
fi
scratch="$build/scratch/file-cipher"
true & gone=$!
wait "$gone"
running="$scratch/$$-running"
trap 'rm -rf "$running"' EXIT
for folder in "$scratch/$gone-killed" "$scratch/interrupted" "$running"; do
  mkdir -p "$folder"
  touch "$folder/plain" "$folder/enciphered"
done

# A short check: the folders are what counts here, and each run goes through three files.
if ! QB_FUZZ_BUILD="$build" bash "$source_dir/scripts/fuzz.sh" --check -n 500 file-cipher >"$build/scratch-test.out" 2>&1; then
  cat "$build/scratch-test.out" >&2
  echo "the fuzz check of file-cipher failed" >&2
  exit 1
fi
fail=0
[ -d "$scratch" ] || { echo "the target made no $scratch" >&2; fail=1; }
[ -f "$running/plain" ] || { echo "a running process's folder was removed" >&2; fail=1; }
rm -rf "$running"
if [ -n "$(ls -A "$scratch" 2>/dev/null)" ]; then
  echo "left in $scratch:" >&2; ls -A "$scratch" >&2; fail=1
fi
exit $fail
