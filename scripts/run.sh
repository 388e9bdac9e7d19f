#!/usr/bin/env bash
# The program's main job on the examples shipped in the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/release/cmd/dorvelquib/dorvelquib
status=0
"$bin" || status=$?
# With no command the program prints its usage and exits 2.
[ $status -eq 2 ] || exit 1
# Every example definition must parse and validate.
failed=0
for f in examples/*.quib; do
  "$bin" check "$f" || failed=1
done
exit $failed
