#!/usr/bin/env bash
# The test launcher (scripts/wine-run.sh) keeps the program's standard error in a file of its
# prefix's temp folder and removes it on every exit: the program's own end, and a Ctrl-C (SIGINT
# to the whole process group, as a terminal sends it) or a TERM while the program runs. Wine is
# a stub that waits until it is ended.
#   wine-run-test.sh SCRATCH-PARENT (a folder of the build tree)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d -p "$1" wine-run-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/tmp"
cat >"$work/bin/wine" <<'STUB'
#!/usr/bin/env bash
echo "said on standard error" >&2
touch "$WINE_RUN_TEST_STARTED"
[ "$1" = wait ] || exit 3
exec sleep 60
STUB
chmod +x "$work/bin/wine"
# The launcher in an environment of its own, none of the caller's prefixes; started in the
# background, with INT and TERM as a terminal's process would have them.
cat >"$work/launch" <<LAUNCH
#!/usr/bin/env bash
exec env -u WINEPREFIX -u QB_SIMULATED_MACHINE --default-signal=INT,TERM PATH="$work/bin:\$PATH" \\
  TMPDIR="$work/tmp" QB_WINEPREFIX="$work/prefix" WINE_RUN_TEST_STARTED="$work/started" \\
  bash "$source_dir/scripts/wine-run.sh" "\$@"
LAUNCH
chmod +x "$work/launch"
left() { find "$work" -name 'quillbox-stderr.*' 2>/dev/null; }
fail=0

status=0
"$work/launch" program.exe >/dev/null 2>"$work/err" || status=$?
[ "$status" -eq 3 ] || { echo "the launcher ended with $status, not the program's 3" >&2; fail=1; }
grep -q "said on standard error" "$work/err" || { echo "the program's standard error was not shown" >&2; fail=1; }
[ -z "$(left)" ] || { echo "the program's end left: $(left)" >&2; fail=1; }

for signal in INT TERM; do
  rm -f "$work/started"
  # A process group of its own, as ctest's under a terminal: the signal reaches every process.
  setsid "$work/launch" wait >/dev/null 2>&1 &
  launcher=$!
  for _ in $(seq 100); do [ -f "$work/started" ] && break; sleep 0.1; done
  [ -f "$work/started" ] || { echo "$signal: the program never started" >&2; fail=1; }
  kill -s "$signal" -- "-$launcher" 2>/dev/null || true
  wait "$launcher" || true
  [ -z "$(left)" ] || { echo "$signal during the program left: $(left)" >&2; fail=1; }
done
exit $fail
