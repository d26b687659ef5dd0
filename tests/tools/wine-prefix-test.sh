#!/usr/bin/env bash
# The scripts keep to the project's own wine prefixes and out of the user's home. With a
# WINEPREFIX exported (a wine user's own prefix) and HOME a scratch folder: the prefix set-up
# (scripts/wine-env.sh, on a fresh prefix that QB_WINEPREFIX names), the test launcher
# (scripts/wine-run.sh) and scripts/run.sh leave that prefix as it was, and the home empty; wine's
# server folder for the fresh prefix lies in this test's scratch folder, not the system's temp.
#   wine-prefix-test.sh SCRATCH-PARENT (a folder of the build tree)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d -p "$1" wine-prefix-test.XXXXXX)
prefix="$work/prefix"
# The fresh prefix's server, found as every script finds it (scripts/wine-prefix.sh).
end_server() { (QB_WINEPREFIX="$prefix" && unset QB_SIMULATED_MACHINE root &&
                source "$source_dir/scripts/wine-prefix.sh" && wineserver -k) >/dev/null 2>&1 || true; }
trap 'end_server; rm -rf "$work"' EXIT

user_prefix="$work/user-prefix"
mkdir -p "$user_prefix/drive_c" "$work/home"
echo 'the user'"'"'s own' >"$user_prefix/user.reg"
snapshot() { (cd "$user_prefix" && find . -printf '%p %s %T@\n' | sort); }
before=$(snapshot)

export WINEPREFIX="$user_prefix" HOME="$work/home" QB_WINEPREFIX="$prefix"
unset QB_SIMULATED_MACHINE root
fail=0

(source "$source_dir/scripts/wine-env.sh")
[ -f "$prefix/system.reg" ] || { echo "the prefix set-up made no prefix at $prefix" >&2; fail=1; }

status=0
bash "$source_dir/scripts/wine-run.sh" cmd.exe /c exit 7 || status=$?
[ "$status" -eq 7 ] || { echo "the launcher's program ended with $status, not 7" >&2; fail=1; }

# Without a display run.sh runs under an Xvfb of its own and ends once the window has painted.
if ! env -u DISPLAY bash "$source_dir/scripts/run.sh" >"$work/run.out" 2>&1; then
  echo "run.sh failed:" >&2; cat "$work/run.out" >&2; fail=1
fi

servers=$(find "$work" -type d -name 'server-*')
[ -n "$servers" ] || { echo "no wine server folder in $work (in the system's temp folder?)" >&2; fail=1; }
[ "$(snapshot)" = "$before" ] || { echo "the exported WINEPREFIX was touched:" >&2; snapshot >&2; fail=1; }
if [ -n "$(ls -A "$work/home")" ]; then
  echo "HOME was written:" >&2; (cd "$work/home" && find . >&2); fail=1
fi
exit $fail
