#!/usr/bin/env bash
# The simulated build's prefix: its drive letters are the machine's volumes, each a folder in the
# build tree, whatever letters the prefix held before; none leads outside the build tree.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export WINEPREFIX="$root/build/wineprefix-sim"
source "$source_dir/scripts/sim-volumes.sh"

devices="$WINEPREFIX/dosdevices"
mkdir -p "$devices" "$WINEPREFIX/drive_c" "$root/machines"
# What wine leaves in a fresh prefix, and a medium it found.
ln -s ../drive_c "$devices/c:"
ln -s / "$devices/z:"
ln -s /media/cdrom "$devices/d:"
ln -s /dev/sr0 "$devices/d::"
ln -s /dev/ttyS0 "$devices/com1"

# Only [volume] roots count, in either case and with either line end; comments never.
printf '%s\r\n' '[drive]' 'path = \\.\PhysicalDrive0' '; root = Q:\' '' \
  '[volume]' 'root=e:\' 'disk = 0' '' '[VOLUME]' '  root = Z:\' '' '[volume]' 'root = C:\' \
  '# root = R:\' >"$root/machines/two.machine"

fail=0
check() { if [ "$2" != "$3" ]; then echo "$1: '$2', expected '$3'" >&2; fail=1; fi; }

for run in first second; do
  qb_map_simulated_volumes "$root/machines/two.machine"
  check "$run: letters" "$(cd "$devices" && ls -d ?:* | tr '\n' ' ')" "c: e: z: "
  check "$run: C:" "$(readlink "$devices/c:")" "../drive_c"
  check "$run: E:" "$(readlink "$devices/e:")" "$root/build/volumes/two/e"
  check "$run: Z:" "$(readlink "$devices/z:")" "$root/build/volumes/two/z"
  check "$run: a port is no letter" "$(readlink "$devices/com1")" "/dev/ttyS0"
  for letter in "$devices"/?:; do
    target=$(realpath "$letter")
    case "$target" in "$root/build/"*) ;; *) echo "$run: $letter leads to $target" >&2; fail=1 ;; esac
  done
  check "$run: machine" "$QUILLBOX_MACHINE" 'C:\quillbox-machine\two.machine'
  check "$run: machine folder" "$(realpath "$WINEPREFIX/drive_c/quillbox-machine")" "$root/machines"
  check "$run: build folder" "$(realpath "$WINEPREFIX/drive_c/quillbox")" "$root/build"
done
exit $fail
