#!/usr/bin/env bash
# The program's main job on the examples shipped in the repository: every example definition is
# checked, one line per file (its summary, or its error), then a total.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/release/cmd/dorvelquib/dorvelquib
total=0
failed=0
for f in examples/*.quib; do
  total=$((total + 1))
  "$bin" check "$f" || failed=$((failed + 1))
done
if [ $failed -eq 0 ]; then
  echo "checked $total definitions: all valid"
  exit 0
fi
echo "checked $total definitions: $failed failed" >&2
exit 1
