# Sourced: qb_unpack_source DIR PACKAGE unpacks the fetched source package DIR/PACKAGE_*.dsc as
# DIR/PACKAGE-<version>. It unpacks in a scratch folder and moves the tree in whole, so that an
# interrupted unpack never passes for a finished one; what an interrupted one left (its scratch
# folder, or a half-made tree) is removed first, since dpkg-source refuses a target that exists.
qb_unpack_source() {
  local dir=$1 package=$2
  local scratch="$dir/.unpack-$package"
  rm -rf "$scratch" "$dir/$package"-*/
  mkdir "$scratch"
  (cd "$scratch" && dpkg-source -x --no-check "$dir/$package"_*.dsc >/dev/null) || return 1
  mv "$scratch/$package"-* "$dir/"
  rm -rf "$scratch"  # dpkg-source leaves a copy of the original tarball beside the tree
}
