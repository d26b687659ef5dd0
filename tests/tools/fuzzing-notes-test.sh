#!/usr/bin/env bash
# docs/fuzzing.md keeps up with tests/fuzz: one row for each fuzz target in its table of targets,
# and one in the table of the last campaign.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
notes="$source_dir/docs/fuzzing.md"
targets=$(sed -n 's/^qb_fuzz_target(\([^ )]*\).*/\1/p' "$source_dir/tests/fuzz/CMakeLists.txt")
[ -n "$targets" ] || { echo "no qb_fuzz_target in tests/fuzz/CMakeLists.txt" >&2; exit 1; }
section() { awk -v heading="$1" '/^## / { on = index($0, heading) == 1 } on' "$notes"; }
status=0
for heading in "## The targets" "## The last campaign"; do
  rows=$(section "$heading")
  [ -n "$rows" ] || { echo "docs/fuzzing.md has no section '$heading'" >&2; status=1; continue; }
  for target in $targets; do
    count=$(grep -c "^| \`$target\` |" <<<"$rows" || true)
    if [ "$count" -ne 1 ]; then
      echo "docs/fuzzing.md, '$heading': $count rows for $target (want 1)" >&2
      status=1
    fi
  done
done
exit $status
