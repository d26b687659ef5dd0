# Sourced: a wine prefix inside the build tree and a persistent wineserver for fast starts.
#
# With QB_SIMULATED_MACHINE set to a machine file, the prefix is the simulated build's own
# (build/wineprefix-sim, never the tests' one): its volume letters are that machine's, each a
# folder in the build tree, and no letter leads to the host's own drives (wine's Z: is gone).
# Programs then run by Windows paths: C:\quillbox is the build folder, and QUILLBOX_MACHINE is
# exported as the machine file's Windows path.
root="${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
if [ -n "${QB_SIMULATED_MACHINE:-}" ]; then
  export WINEPREFIX="$root/build/wineprefix-sim"
else
  export WINEPREFIX="${WINEPREFIX:-$root/build/wineprefix}"
fi
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
fi

source "$root/scripts/sim-volumes.sh"
if [ -n "${QB_SIMULATED_MACHINE:-}" ]; then
  qb_map_simulated_volumes "$QB_SIMULATED_MACHINE"
fi

# No window manager runs on our displays: windows that wine leaves to one wait two seconds for it
# each time they are hidden or destroyed. Wine manages none of them itself.
if ! grep -q '"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null; then
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
fi
# The server inherits its caller's streams: keep them away from anything that waits for output.
wineserver -p </dev/null >/dev/null 2>&1 || true  # one may be running already
# The first program of a server session starts wine's system processes, which inherit its
# streams too: start them here, detached from any pipe.
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
