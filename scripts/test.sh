#!/usr/bin/env bash
# Builds the test configuration and runs every test with CTest, then builds the Windows
# configuration and runs its tests under Wine (scripts/wine-test.sh), printing how long each
# step and each half took. DORVEL_SKIP_WINDOWS=1 runs the native half only.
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
native=0
# A test binary that hangs fails after 15 minutes instead of holding up the run.
ctest --preset test -j "$jobs" --timeout 900 || native=$?
t3=$(date +%s)
echo "timing (native): configure $((t1 - t0))s, build $((t2 - t1))s, tests $((t3 - t2))s"

windows=0
if [ "${DORVEL_SKIP_WINDOWS:-}" != "1" ]; then
  bash scripts/wine-test.sh || windows=$?
fi
t4=$(date +%s)
echo "timing: native half $((t3 - t0))s, windows half $((t4 - t3))s"
[ $native -eq 0 ] && [ $windows -eq 0 ] && echo "native and windows tests passed" && exit 0
echo "tests failed: native exit $native, windows exit $windows" >&2
exit 1
