#!/usr/bin/env bash
# The setup's unpack of a fetched source package (scripts/unpack-source.sh): after an interrupted
# unpack, whether it left a half-made tree or its scratch folder, the next one removes what was
# left and unpacks the whole tree again; nothing else stays beside it.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
source "$source_dir/scripts/unpack-source.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A small source package in the format of the fetched ones (an original tarball and the packaging
# beside it), demo_1.0-1.dsc, whose tree holds lib/a.c and lib/b.c.
mkdir -p "$work/make/demo-1.0/debian/source" "$work/make/demo-1.0/lib"
cd "$work/make/demo-1.0"
echo '3.0 (quilt)' >debian/source/format
printf 'Source: demo\nMaintainer: Nobody <nobody@example.invalid>\n\nPackage: demo\nArchitecture: all\nDescription: d\n d\n' \
  >debian/control
printf 'demo (1.0-1) unstable; urgency=low\n\n  * d\n\n -- Nobody <nobody@example.invalid>  Sun, 13 Dec 2026 00:00:00 +0000\n' \
  >debian/changelog
echo 'int a;' >lib/a.c
echo 'int b;' >lib/b.c
cd "$work/make"
tar -cJf demo_1.0.orig.tar.xz --exclude=debian demo-1.0
dpkg-source -b demo-1.0 >/dev/null 2>&1

fail=0
for left in nothing "a half-made tree" "a scratch folder" both; do
  deps="$work/deps"
  rm -rf "$deps"
  mkdir -p "$deps"
  cp "$work/make"/demo_1.0[.-]* "$deps/"
  case "$left" in
    "a half-made tree" | both) mkdir -p "$deps/demo-1.0/lib"; echo 'int a' >"$deps/demo-1.0/lib/a.c" ;;
  esac
  case "$left" in
    "a scratch folder" | both) mkdir -p "$deps/.unpack-demo/demo-1.0"; echo 'half' >"$deps/.unpack-demo/demo-1.0/half" ;;
  esac
  if ! qb_unpack_source "$deps" demo 2>"$work/err"; then
    echo "after $left: the unpack failed: $(cat "$work/err")" >&2
    fail=1
    continue
  fi
  listing=$(cd "$deps" && find . -mindepth 1 -not -path './demo-1.0/debian*' -not -path './demo-1.0/.pc*' | sort | tr '\n' ' ')
  expected="./demo-1.0 ./demo-1.0/lib ./demo-1.0/lib/a.c ./demo-1.0/lib/b.c ./demo_1.0-1.debian.tar.xz ./demo_1.0-1.dsc ./demo_1.0.orig.tar.xz "
  if [ "$listing" != "$expected" ]; then
    echo "after $left: '$listing', expected '$expected'" >&2
    fail=1
  elif [ "$(cat "$deps/demo-1.0/lib/a.c")" != 'int a;' ]; then
    echo "after $left: lib/a.c is the half-made one" >&2
    fail=1
  fi
done
exit $fail
