#!/usr/bin/env bash
# Builds the test configuration and runs every test with CTest, then builds the Windows
# configuration and runs its tests under Wine (scripts/wine-test.sh), printing how long each
# step took, elapsed and in CPU time (user + system of every process it started), so that a
# build that grows more expensive shows in every run. DORVEL_SKIP_WINDOWS=1 runs the native
# half only.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
source scripts/timing.sh

timing_mark native-start
cmake --preset test -DDORVEL_WERROR=$werror >/dev/null
timing_mark native-configured
cmake --build --preset test -j "$jobs"
timing_mark native-built
native=0
# A test binary that hangs fails after 15 minutes instead of holding up the run.
ctest --preset test -j "$jobs" --timeout 900 || native=$?
timing_mark native-tested
echo "timing (native): $(timing_span configure native-start native-configured), $(timing_span build native-configured native-built), $(timing_span tests native-built native-tested)"
timing_slowest_tests build/test 5 "native tests"

windows=0
if [ "${DORVEL_SKIP_WINDOWS:-}" != "1" ]; then
  bash scripts/wine-test.sh || windows=$?
fi
timing_mark windows-tested
echo "timing: native half $(timing_span "" native-start native-tested), windows half $(timing_span "" native-tested windows-tested)"
[ -n "${CI:-}" ] && bash scripts/build-cost.sh -n 10 build/test build/windows 2>/dev/null | sed 's/^/cost: /' || true
[ $native -eq 0 ] && [ $windows -eq 0 ] && echo "native and windows tests passed" && exit 0
echo "tests failed: native exit $native, windows exit $windows" >&2
exit 1
