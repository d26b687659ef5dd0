# Sourced by the tests of the test command (scripts/test.sh): a copy of the scripts around a small
# project in $src, inside a scratch folder $work that goes on exit, with the setup and the fuzz
# check stubbed out. Wine's commands are stubs in $work/bin that log the prefix they were given
# to $work/wine.log. The project's one test, "ran", touches build/x86_64/test-ran; a file
# "no-tests" in $src leaves it out, and an executable "long-test" there is run as one more test.
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

src="$work/src"
mkdir -p "$src/scripts" "$src/cmake" "$work/bin"
cp "$source_dir"/scripts/*.sh "$src/scripts/"
printf '#!/usr/bin/env bash\nexit 0\n' | tee "$src/scripts/setup.sh" >"$src/scripts/fuzz.sh"
touch "$src/cmake/toolchain-x86_64.cmake" "$src/cmake/toolchain-i686.cmake"
cat >"$src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(TestCommandFixture NONE)
option(QB_BUILD_TESTS "" ON)
if(QB_BUILD_TESTS)
  enable_testing()
  if(NOT EXISTS "${CMAKE_SOURCE_DIR}/no-tests")
    add_test(NAME ran COMMAND "${CMAKE_COMMAND}" -E touch "${CMAKE_BINARY_DIR}/test-ran")
  endif()
  if(EXISTS "${CMAKE_SOURCE_DIR}/long-test")
    add_test(NAME long COMMAND "${CMAKE_SOURCE_DIR}/long-test")
  endif()
endif()
CMAKE
for tool in wine wineboot wineserver; do
  printf '#!/usr/bin/env bash\necho "%s $WINEPREFIX" >>"%s"\n' "$tool" "$work/wine.log" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
