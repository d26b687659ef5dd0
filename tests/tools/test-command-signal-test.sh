#!/usr/bin/env bash
# A TERM or an INT to the test command's own process (scripts/test.sh, on the small project of
# test-command-fixture.sh) while its tests run ends everything the command started before it
# exits: ctest and its test program (a launcher running wine, stubbed), the wine process that the
# program left running on its own (as wine's system processes do: only the prefix's
# wineserver -k ends them) and the command's display server (Xvfb, stubbed); and, earlier on, a
# step that is a script of its own (the fuzz check, stubbed), which never sees INT: it is started
# in the background. The stubs and the test record the process ids; none of them may run once the
# command has exited.
set -euo pipefail
source "$(dirname "$0")/test-command-fixture.sh"
trap 'for pid in $(cat "$work"/*.pids "$src"/build/wineprefix/*.pids 2>/dev/null); do
        kill -KILL "$pid" 2>/dev/null || true
      done
      rm -rf "$work"' EXIT

# wine: "wine wait" is a test program that runs until it is ended, after starting one of wine's own
# processes in a session of its own; wineserver -k ends those and returns once they have ended.
cat >"$work/bin/wine" <<STUB
#!/usr/bin/env bash
echo "wine \$WINEPREFIX" >>"$work/wine.log"
[ "\${1:-}" = wait ] || exit 0
setsid sleep 600 </dev/null >/dev/null 2>&1 &
echo "\$!" >>"\$WINEPREFIX/wine.pids"
echo "\$\$" >>"$work/program.pids"
touch "$work/started"
exec sleep 600
STUB
cat >"$work/bin/wineserver" <<STUB
#!/usr/bin/env bash
echo "wineserver \$WINEPREFIX" >>"$work/wine.log"
[ "\${1:-}" = -k ] || exit 0
for pid in \$(cat "\$WINEPREFIX/wine.pids" 2>/dev/null); do
  kill -KILL "\$pid" 2>/dev/null || continue
  while ps -o stat= -p "\$pid" | grep -qv '^Z'; do sleep 0.05; done
done
exit 0
STUB
cat >"$work/bin/Xvfb" <<STUB
#!/usr/bin/env bash
echo "\$\$" >>"$work/xvfb.pids"
echo 99 >&3
exec sleep 600
STUB
chmod +x "$work/bin/wine" "$work/bin/wineserver" "$work/bin/Xvfb"
# The long test: ctest is its parent; it runs the launcher, which runs "wine wait".
cat >"$src/long-test" <<LONG
#!/usr/bin/env bash
echo "\$PPID" >>"$work/ctest.pids"
echo "\$\$" >>"$work/program.pids"
exec bash "$src/scripts/wine-run.sh" wait
LONG
chmod +x "$src/long-test"
# The fuzz check: held while "hold-fuzz" is there, and it must never go on past its end.
cat >"$src/scripts/fuzz.sh" <<FUZZ
#!/usr/bin/env bash
[ -f "$work/hold-fuzz" ] || exit 0
echo "\$\$" >>"$work/fuzz.pids"
touch "$work/started"
sleep 600
touch "$work/fuzz-went-on"
FUZZ

running() {  # whether process $1 runs (one that has ended but not been reaped doesn't)
  local state
  state=$(ps -o stat= -p "$1") && [[ $state != Z* ]]
}

fail=0
declare -A status_of=([INT]=130 [TERM]=143)
for step in fuzz tests; do
for signal in INT TERM; do
  rm -rf "$src/build" "$work"/*.pids "$work/started" "$work/hold-fuzz" "$work/fuzz-went-on"
  watched=(ctest program wine xvfb)
  if [ "$step" = fuzz ]; then touch "$work/hold-fuzz"; watched=(fuzz); fi
  # Started as a terminal starts it, INT and TERM at their defaults, and without a display.
  setsid env -u DISPLAY -u QB_WINEPREFIX -u QB_SIMULATED_MACHINE --default-signal=INT,TERM \
    PATH="$work/bin:$PATH" bash "$src/scripts/test.sh" >"$work/out" 2>&1 &
  command=$!
  for _ in $(seq 1200); do [ -f "$work/started" ] && break; sleep 0.1; done
  if [ ! -f "$work/started" ]; then
    echo "$signal in $step: the step never started:" >&2; cat "$work/out" >&2; fail=1
  fi
  kill -s "$signal" "$command"
  # The command's own bound is 10 s for what it started; a command that waits on is a failure.
  for _ in $(seq 300); do running "$command" || break; sleep 0.1; done
  if running "$command"; then
    echo "$signal in $step: the command runs on 30 s after the signal" >&2; fail=1
    kill -KILL -- "-$command" 2>/dev/null || true
  fi
  status=0
  wait "$command" || status=$?
  [ "$status" -eq "${status_of[$signal]}" ] || { echo "$signal in $step: the command ended with $status" >&2; fail=1; }
  for what in "${watched[@]}"; do
    pids=$(cat "$work/$what.pids" "$src/build/wineprefix/$what.pids" 2>/dev/null || true)
    [ -n "$pids" ] || { echo "$signal in $step: no $what started" >&2; fail=1; }
    for pid in $pids; do
      if running "$pid"; then echo "$signal in $step: $what ($pid) runs on after the command" >&2; fail=1; fi
    done
  done
  [ ! -f "$work/fuzz-went-on" ] || { echo "$signal in $step: the fuzz check went on" >&2; fail=1; }
  # Nothing of this round may reach the next.
  kill -KILL -- "-$command" 2>/dev/null || true
done
done
exit $fail
