# Sourced: qb_configure ARCH [cmake arguments...] configures the build tree build/ARCH when it has
# none yet, or again when a -DNAME=VALUE among the arguments differs from what the tree's cache
# holds (a tree once configured with -DQB_BUILD_TESTS=OFF builds no tests until it is told so).
# Needs root set to the source tree.
qb_configure() {
  local arch=$1; shift
  local tree="$root/build/$arch" argument name value cached configure=0
  if [ ! -f "$tree/build.ninja" ]; then
    configure=1
  else
    for argument in "$@"; do
      case "$argument" in -D*=*) ;; *) continue ;; esac
      name=${argument#-D}; name=${name%%=*}; value=${argument#*=}
      name=${name%%:*}  # -DNAME:TYPE=VALUE
      cached=$(sed -n "s/^$name:[A-Z]*=//p" "$tree/CMakeCache.txt" 2>/dev/null | head -n1)
      [ "$cached" = "$value" ] || configure=1
    done
  fi
  if [ $configure -eq 1 ]; then
    cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch.cmake" "$@" >/dev/null
  fi
}
