# Sourced: the wine environment of every script and test program, whatever the caller's
# environment holds. The prefix lies inside the build tree: a WINEPREFIX that the caller exported
# (a wine user's own) is never used, since it would get the tests' settings and have its wine
# processes ended with the run (wineserver -k). QB_WINEPREFIX may name another prefix for the
# tests; with QB_SIMULATED_MACHINE set, the prefix is the simulated build's own,
# build/wineprefix-sim. Nothing is started here (scripts/wine-env.sh sets the prefix up).
#
# TMPDIR is a folder of the prefix's own: wine keeps its server's folder (socket and lock) there,
# under a name the prefix records, so every script and test program of one prefix reaches the
# same server, and nothing of a run stays in the system's temp folder.
root="${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
if [ -n "${QB_SIMULATED_MACHINE:-}" ]; then
  export WINEPREFIX="$root/build/wineprefix-sim"
else
  export WINEPREFIX="${QB_WINEPREFIX:-$root/build/wineprefix}"
fi
export WINEDEBUG=-all
# No Mono or Gecko installers; no menu builder, which would write menu folders and desktop
# entries into the user's home.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export TMPDIR="$WINEPREFIX/tmp"
mkdir -p "$TMPDIR"
