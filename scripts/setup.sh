#!/usr/bin/env bash
# Installs everything the Windows build and its tests need on a Debian 12 machine.
# Idempotent: on a machine that is already set up it only checks and returns.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/.deps"

packages=(
  cmake ninja-build dpkg-dev
  clang libfuzzer-14-dev libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev
  googletest wine wine64 xvfb imagemagick python3
)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# sg3_utils has no Windows build in Debian: its source package is compiled with the cross compiler.
src_list=/etc/apt/sources.list.d/quillbox-deb-src.sources
need_update=0
if [ ! -f "$src_list" ]; then
  "${sudo_cmd[@]}" tee "$src_list" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ $need_update -eq 1 ]; then
  "${sudo_cmd[@]}" apt-get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}"
fi

mkdir -p "$deps"
if ! ls -d "$deps"/sg3-utils-*/lib >/dev/null 2>&1; then
  (cd "$deps" && apt-get source -q --download-only sg3-utils >/dev/null 2>&1 || { apt-get update -q && apt-get source -q --download-only sg3-utils; })
  (cd "$deps" && dpkg-source -x --no-check ./sg3-utils_*.dsc >/dev/null)
fi
