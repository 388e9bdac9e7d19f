#!/usr/bin/env bash
# Builds the test configuration and runs every test with CTest, printing how long each step took.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

t0=$(date +%s)
cmake --preset test -DDORVEL_WERROR=$werror >/dev/null
t1=$(date +%s)
cmake --build --preset test -j "$jobs"
t2=$(date +%s)
status=0
ctest --preset test -j "$jobs" || status=$?
t3=$(date +%s)
echo "timing: configure $((t1 - t0))s, build $((t2 - t1))s, tests $((t3 - t2))s"
exit $status
