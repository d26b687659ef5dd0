# Sourced: a wine prefix inside the build tree and a persistent wineserver for fast starts.
root="${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
export WINEPREFIX="${WINEPREFIX:-$root/build/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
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
