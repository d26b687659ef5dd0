#!/usr/bin/env bash
# Fuzzes every parser of outside bytes natively: clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (tests/fuzz, docs/fuzzing.md).
#
#   bash scripts/fuzz.sh [-n EXECUTIONS] [-j JOBS] [TARGET...]
#       The campaign: each target (default: all) for EXECUTIONS runs (default 10000000) on JOBS
#       cores (default: all of them). Prints per target the executions, the coverage reached and
#       the crashes found; exits 1 when any target crashed, with each crash's reproducer.
#   bash scripts/fuzz.sh --check [-n RUNS] [TARGET...]
#       What CI runs: the portable parser tests natively, then each target for a fixed number of
#       runs (30000, or RUNS) from its seeds, two at a time; fails on any crash, sanitizer report
#       or hang.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="${QB_FUZZ_BUILD:-$root/build/fuzz}"  # a campaign may build apart from the tests' build
fuzz_src="$root/tests/fuzz"

mode=campaign
executions=10000000
jobs=$(nproc)
check_runs=30000
check_parallel=2
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --check) mode=check ;;
    -n) executions=$2; check_runs=$2; shift ;;
    -j) jobs=$2; shift ;;
    -h | --help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1") ;;
  esac
  shift
done

bash "$root/scripts/setup.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$fuzz_src" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
if ! cmake --build "$build" -j "$(nproc)" > "$build/build.log" 2>&1; then
  cat "$build/build.log"
  echo "fuzz.sh: the native build failed" >&2
  exit 1
fi

mapfile -t known < "$build/fuzz-targets.txt"
[ ${#targets[@]} -gt 0 ] || targets=("${known[@]}")
for t in "${targets[@]}"; do
  [ -x "$build/fuzz-$t" ] || { echo "fuzz.sh: no target '$t' (targets: ${known[*]})" >&2; exit 2; }
done

# The seed corpus of a target: one file per line of seeds/<target>.list (`file PATH...` joins
# files of the repository, `hex BYTES...` gives the bytes), plus the reproducers of mended crashes
# in regressions/<target>/.
make_seeds() {  # target dir
  local target=$1 dir=$2 n=0 kind rest list="$fuzz_src/seeds/$1.list"
  rm -rf "$dir"
  mkdir -p "$dir"
  while read -r kind rest || [ -n "$kind" ]; do
    case "$kind" in
      '' | '#'*) continue ;;
      file) (cd "$root" && cat $rest) > "$dir/seed-$n" ;;
      hex) printf "$(printf '\\x%s' $rest)" > "$dir/seed-$n" ;;
      *) echo "fuzz.sh: $list: unknown seed line '$kind'" >&2; return 1 ;;
    esac
    n=$((n + 1))
  done < "$list"
  if [ -d "$fuzz_src/regressions/$target" ]; then cp "$fuzz_src/regressions/$target"/* "$dir/"; fi
}

# What a target's killed processes left in its scratch folder (file-cipher's files): the folders
# "<pid>-..." of processes that are gone; those of running ones (another campaign's) stay.
clear_scratch() {  # target
  local folder pid
  for folder in "$build/scratch/$1"/*/; do
    [ -d "$folder" ] || continue
    pid=$(basename "$folder"); pid=${pid%%-*}
    case "$pid" in '' | *[!0-9]*) ;; *) ! kill -0 "$pid" 2>/dev/null || continue ;; esac
    rm -rf "$folder"
  done
}

# Each input that crashed a target, as a file, its bytes and the command that replays it.
print_reproducers() {  # target artifact-dir
  local file
  for file in "$2"/crash-* "$2"/leak-* "$2"/timeout-* "$2"/oom-*; do
    [ -f "$file" ] || continue
    echo "  reproducer: $file ($(stat -c %s "$file") bytes)"
    od -An -tx1 -v "$file" | head -n 32 | sed 's/^/   /'
    echo "  replay: $build/fuzz-$1 $file"
  done
}

check_target() {  # target
  local t=$1 work="$build/check/$1"
  rm -rf "$work"
  clear_scratch "$t"
  mkdir -p "$work/corpus" "$work/artifacts"
  make_seeds "$t" "$work/seeds"
  if "$build/fuzz-$t" -runs="$check_runs" -seed=1 -max_len=4096 -timeout=10 \
      -artifact_prefix="$work/artifacts/" "$work/corpus" "$work/seeds" > "$work/log" 2>&1; then
    echo "fuzz-$t: $(grep -o 'Done [0-9]* runs' "$work/log" | tail -1), no crash"
  else
    echo "fuzz-$t: FAILED"
    # The report: from the first error line to the sanitizer's summary.
    awk '/ERROR: |runtime error|fuzz check failed|deadly signal/ { on = 1 } on { print } /^SUMMARY: / { exit }' \
      "$work/log" | head -n 80 | sed 's/^/  | /'
    print_reproducers "$t" "$work/artifacts"
    return 1
  fi
}

if [ "$mode" = check ]; then
  "$build/native-parser-tests" --gtest_brief=1 || { echo "fuzz.sh: native parser tests failed" >&2; exit 1; }
  pids=() failed=0
  for t in "${targets[@]}"; do
    check_target "$t" > "$build/check-$t.out" 2>&1 &
    pids+=($!)
    if [ ${#pids[@]} -ge "$check_parallel" ]; then
      wait "${pids[0]}" || failed=1
      pids=("${pids[@]:1}")
    fi
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  for t in "${targets[@]}"; do cat "$build/check-$t.out"; done
  exit $failed
fi

# The campaign: libFuzzer's fork mode spreads each target over the cores; on one core the target
# runs as a single process (fork mode's jobs would only add a supervisor and restarts). The corpus
# it grows is kept under build/fuzz/campaign/<target>/ for the next campaign. Fork mode's working
# folders go into the build's tmp/, not the system's temp folder, where an interrupted campaign
# would leave them.
export TMPDIR="$build/tmp"
mkdir -p "$TMPDIR"
crashed=0
results=()
for t in "${targets[@]}"; do
  work="$build/campaign/$t"
  mkdir -p "$work/corpus" "$work/artifacts"
  make_seeds "$t" "$work/seeds"
  rm -f "$work/artifacts"/*
  clear_scratch "$t"
  echo "fuzz-$t: $executions executions on $jobs cores ..."
  if [ "$jobs" -gt 1 ]; then
    "$build/fuzz-$t" -fork="$jobs" -ignore_crashes=1 -runs="$executions" -max_len=4096 -timeout=10 \
      -artifact_prefix="$work/artifacts/" "$work/corpus" "$work/seeds" > "$work/log" 2>&1 || true
    # The last status line: "#<runs>: cov: <edges> ft: <features> corp: ... oom/timeout/crash: a/b/c ..."
    status=$(grep -a '^#[0-9]*: cov:' "$work/log" | tail -1 || true)
    runs=$(sed -n 's/^#\([0-9]*\):.*/\1/p' <<< "$status")
  else
    # A crash ends a single process; its log then has no "Done" line.
    "$build/fuzz-$t" -runs="$executions" -max_len=4096 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/" "$work/corpus" "$work/seeds" > "$work/log" 2>&1 || true
    # "#<runs>\tDONE   cov: <edges> ft: <features> corp: ..."
    status=$(grep -a '^#[0-9]*[[:space:]]*DONE .*cov:' "$work/log" | tail -1 || true)
    runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$work/log" | tail -1)
  fi
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<< "$status")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<< "$status")
  found=$(find "$work/artifacts" -type f | wc -l)
  results+=("$(printf '%-22s %12s %10s %10s %8s' "$t" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$found")")
  if [ "$found" -gt 0 ] || [ -z "$status" ]; then
    crashed=1
    echo "fuzz-$t: crashes, or no status (log: $work/log)"
    print_reproducers "$t" "$work/artifacts"
  fi
done

printf '\n%-22s %12s %10s %10s %8s\n' target executions "cov(edges)" features crashes
printf '%s\n' "${results[@]}"
exit $crashed
