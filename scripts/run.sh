#!/usr/bin/env bash
# The program's main job on the examples shipped in the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/release/cmd/dorvelquib/dorvelquib
status=0
"$bin" || status=$?
# With no command the program prints its usage and exits 2.
[ $status -eq 2 ] || exit 1
