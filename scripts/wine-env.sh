# Sourced: a wine prefix inside the build tree (scripts/wine-prefix.sh chooses it), set up on
# first use, and a persistent wineserver for fast starts.
#
# With QB_SIMULATED_MACHINE set to a machine file, the prefix is the simulated build's own
# (build/wineprefix-sim, never the tests' one): its volume letters are that machine's, each a
# folder in the build tree, and no letter leads to the host's own drives (wine's Z: is gone).
# Programs then run by Windows paths: C:\quillbox is the build folder, and QUILLBOX_MACHINE is
# exported as the machine file's Windows path.
root="${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
source "$root/scripts/wine-prefix.sh"

# Runs a command (wine, wineboot) with address randomization off, for it and every program it
# starts. Wine as packaged here has no preloader to hold the fixed addresses that Windows
# programs need free (the shared user data page at 0x7ffe0000) before anything else is mapped:
# with randomization, the loader's heap lands on that page in about one start in two thousand,
# and the program ends at once ("failed to map the shared user data"). Without it the heap starts
# right after the loader, far below. scripts/wine-run.sh starts the test programs the same way.
qb_unrandomized() { setarch "$(uname -m)" -R "$@"; }

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  qb_unrandomized wineboot -i </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
fi

source "$root/scripts/sim-volumes.sh"
if [ -n "${QB_SIMULATED_MACHINE:-}" ]; then
  qb_map_simulated_volumes "$QB_SIMULATED_MACHINE"
fi

# No window manager runs on our displays: windows that wine leaves to one wait two seconds for it
# each time they are hidden or destroyed. Wine manages none of them itself.
if ! grep -q '"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null; then
  qb_unrandomized wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
fi
# The server inherits its caller's streams: keep them away from anything that waits for output.
wineserver -p </dev/null >/dev/null 2>&1 || true  # one may be running already
# The first program of a server session starts wine's system processes, which inherit its
# streams too: start them here, detached from any pipe.
qb_unrandomized wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
