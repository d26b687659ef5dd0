# Sourced: qb_configure ARCH [cmake arguments...] configures the build tree build/ARCH once.
# Needs root set to the source tree.
qb_configure() {
  local arch=$1; shift
  if [ ! -f "$root/build/$arch/build.ninja" ]; then
    cmake -S "$root" -B "$root/build/$arch" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch.cmake" "$@" >/dev/null
  fi
}
