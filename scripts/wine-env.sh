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

# The letters of the [volume] sections' roots in a machine file, one a line.
qb_volume_letters() {
  awk '
    { sub(/\r$/, "") }
    /^[ \t]*[#;]/ { next }
    /^[ \t]*\[/ { section = tolower($0); gsub(/[ \t\[\]]/, "", section); next }
    section == "volume" && tolower($0) ~ /^[ \t]*root[ \t]*=/ {
      value = $0; sub(/^[^=]*=[ \t]*/, "", value)
      letter = toupper(substr(value, 1, 1))
      if (letter ~ /^[A-Z]$/ && substr(value, 2, 1) == ":") print letter
    }' "$1" | sort -u
}

# Rebuilt at every start: wine may have added letters of its own (Z:, or a medium's).
# C: stays wine's drive_c (the system folder lives there), itself inside the build tree.
qb_map_simulated_volumes() {
  local machine=$1 devices="$WINEPREFIX/dosdevices" name folder letter
  name=$(basename "$machine"); name=${name%.*}
  folder="$root/build/volumes/$name"
  find "$devices" -maxdepth 1 -name '?:*' -exec rm -f {} +
  ln -s ../drive_c "$devices/c:"
  for letter in $(qb_volume_letters "$machine"); do
    [ "$letter" = C ] && continue
    letter=${letter,,}
    mkdir -p "$folder/$letter"
    ln -s "$folder/$letter" "$devices/$letter:"
  done
  ln -sfn "$root/build" "$WINEPREFIX/drive_c/quillbox"
  ln -sfn "$(cd "$(dirname "$machine")" && pwd)" "$WINEPREFIX/drive_c/quillbox-machine"
  export QUILLBOX_MACHINE="C:\\quillbox-machine\\$(basename "$machine")"
}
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
