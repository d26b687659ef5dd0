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
  g++  # native tools the build runs (enciphering the installer stand-ins)
  osslsigncode openssl  # signing the test update tool with a certificate made at build time
)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# sg3_utils has no Windows build in Debian: its source package is compiled with the cross compiler.
# The deb-src entry comes from the machine's own deb entries that serve Debian's archive for the
# running release (signed with Debian's archive keyring), with only the type changed: it follows
# whatever mirror the machine uses, and a third-party repository without sources stays out.
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")

# Prints "uri<TAB>suites<TAB>components<TAB>signed-by" for every deb entry, from one-line
# (*.list) and deb822 (*.sources) files.
deb_entries() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1 == "deb" {
      signed = ""; i = 2
      if ($2 ~ /^\[/) {
        while (i <= NF) { if ($i ~ /^\[?signed-by=/) { signed = $i; sub(/^\[?signed-by=/, "", signed); sub(/\]$/, "", signed) }
                          if ($i ~ /\]$/) { i++; break } i++ }
      }
      uri = $i; suite = $(i + 1); comps = ""
      for (j = i + 2; j <= NF && $j !~ /^#/; j++) comps = comps (comps ? " " : "") $j
      print uri "\t" suite "\t" comps "\t" signed
    }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'function flush() { if (types ~ /(^| )deb( |$)/ && enabled != "no") for (k = 1; k <= nu; k++) print u[k] "\t" suites "\t" comps "\t" signed
                            types = suites = comps = signed = ""; enabled = "yes"; nu = 0 }
      BEGIN { enabled = "yes" }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      { key = tolower($1); sub(/:$/, "", key); $1 = ""; sub(/^ +/, "")
        if (key == "types") types = $0; else if (key == "uris") nu = split($0, u, " ")
        else if (key == "suites") suites = $0; else if (key == "components") comps = $0
        else if (key == "signed-by") signed = $0; else if (key == "enabled") enabled = tolower($0) }
      END { flush() }' "$f"
  done
}

# Whether apt's copy of a suite's Release file verifies with Debian's archive keyring (for entries
# that name no keyring of their own).
release_signed_by_debian() {  # uri suite
  local name
  name=$(printf '%s/dists/%s/InRelease' "${1#*://}" "$2" | sed 's#/\+#/#g; s#/#_#g')
  [ -f "/var/lib/apt/lists/$name" ] && gpgv --keyring "$keyring" "/var/lib/apt/lists/$name" >/dev/null 2>&1
}

deb_src_entries() {
  local uri suites comps signed suite kept
  while IFS=$'\t' read -r uri suites comps signed; do
    kept=""
    for suite in $suites; do
      case "$suite" in "$codename" | "$codename"-*) ;; *) continue ;; esac
      if [ "$signed" = "$keyring" ] || { [ -z "$signed" ] && release_signed_by_debian "$uri" "$suite"; }; then
        kept="${kept:+$kept }$suite"
      fi
    done
    [ -n "$kept" ] || continue
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\nSigned-By: %s\n\n' "$uri" "$kept" "$comps" "$keyring"
  done < <(deb_entries)
}

src_list=/etc/apt/sources.list.d/quillbox-deb-src.sources
need_update=0
src_entries=$(deb_src_entries)
if [ -z "$src_entries" ]; then
  echo "setup: no deb entry of Debian's archive for '$codename' to take a deb-src entry from" >&2
  exit 1
fi
if [ "$(cat "$src_list" 2>/dev/null)" != "$src_entries" ]; then
  printf '%s\n' "$src_entries" | "${sudo_cmd[@]}" tee "$src_list" >/dev/null
  need_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ $need_update -eq 1 ]; then
  "${sudo_cmd[@]}" apt-get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}"
fi

mkdir -p "$deps"
source "$root/scripts/unpack-source.sh"
if ! ls -d "$deps"/sg3-utils-*/lib >/dev/null 2>&1; then
  (cd "$deps" && apt-get source -q --download-only sg3-utils >/dev/null 2>&1 || { "${sudo_cmd[@]}" apt-get update -q && apt-get source -q --download-only sg3-utils; })
  qb_unpack_source "$deps" sg3-utils
fi

# minizip (zlib's contrib/minizip) reads the update archives; Debian builds no Windows copy of it,
# so its files are compiled from zlib's source package. The newest version listed is tried first;
# an older one serves when a suite lists sources it doesn't hold.
if ! ls -d "$deps"/zlib-*/contrib/minizip >/dev/null 2>&1; then
  fetch_zlib() {
    local version
    for version in $(apt-cache showsrc zlib | awk '$1 == "Version:" { print $2 }' | sort -urV); do
      (cd "$deps" && apt-get source -q --download-only "zlib=$version" >/dev/null 2>&1) && return 0
    done
    return 1
  }
  fetch_zlib || { "${sudo_cmd[@]}" apt-get update -q && fetch_zlib; }
  qb_unpack_source "$deps" zlib
fi
