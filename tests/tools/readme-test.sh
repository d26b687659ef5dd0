#!/usr/bin/env bash
# The README a newcomer reads: no merge-conflict markers, and a layout table with exactly one row
# for each folder at the top of the repository.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
readme="$source_dir/README.md"
status=0

if grep -nE '^(<{7}|={7}|>{7})( |$)' "$readme"; then
  echo "README.md holds merge-conflict markers (above)"
  status=1
fi

# The folders of the repository's files, and the table's rows that name them ("| `app/` | ...").
folders=$(git -C "$source_dir" ls-files | sed -n 's|^\([^/]*\)/.*|\1|p' | sort -u)
for folder in $folders; do
  rows=$(grep -c "^| \`$folder/\` |" "$readme" || true)
  if [ "$rows" -ne 1 ]; then
    echo "README.md's layout table has $rows rows for $folder/ (want 1)"
    status=1
  fi
done
exit $status
