# Sourced: the simulated build's volume letters. Needs root (the source tree) and WINEPREFIX set.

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

# qb_map_simulated_volumes MACHINE: the prefix's drive letters become the machine's volumes, each
# a folder build/volumes/<machine>/<letter>; every other letter goes. C: stays the prefix's
# drive_c (wine's system folder lives there), itself inside the build tree. Rebuilt at every
# start: wine may have added letters of its own (Z: for the host's root, a medium's). Also links
# C:\quillbox to the build folder and C:\quillbox-machine to the machine's folder, and exports
# QUILLBOX_MACHINE as the machine file's Windows path.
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
