#!/usr/bin/env bash
# Builds the windows preset and runs its tests under Wine:
#   - a fresh Wine prefix inside the build folder,
#   - Xvfb on a display it picks itself, a persistent wineserver, wineboot with its output sent
#     to a log file (Wine's background processes would otherwise hold CTest's pipe open),
#   - a virtual desktop kept open for the whole run, "Segoe UI" resolved to an installed font,
#     no crash debugger, no Mono/Gecko installation prompts,
# and stops everything it started, by process id, on exit and on interruption. Arguments go to
# CTest (for example: scripts/wine-test.sh -R base -V).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

bash scripts/deps.sh test windows

source scripts/timing.sh
timing_mark start
cmake --preset windows -DDORVEL_WERROR=$werror >/dev/null
timing_mark configured
cmake --build --preset windows -j "$jobs"
timing_mark built

build=$root/build/windows
log=$build/wine-harness.log
: >"$log"

export WINEPREFIX=$build/wineprefix
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINELOADER=/usr/lib/wine/wine64
wine=$WINELOADER
wineserver=/usr/lib/wine/wineserver

pids=()
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  # Ends every Wine process of this prefix, then what this script started itself.
  if [ -d "$WINEPREFIX" ]; then "$wineserver" -k >>"$log" 2>&1 || true; fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"

# Xvfb chooses a free display and writes its number to the descriptor given.
displayfile=$build/xvfb.display
: >"$displayfile"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfile" </dev/null >>"$log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$displayfile" ] && break
  kill -0 "${pids[0]}" 2>/dev/null || { echo "wine-test: Xvfb did not start (see $log)" >&2; exit 1; }
  sleep 0.1
done
[ -s "$displayfile" ] || { echo "wine-test: Xvfb did not report a display" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$displayfile")

"$wineserver" -p -f </dev/null >>"$log" 2>&1 &
pids+=($!)

"$wine" wineboot --init </dev/null >>"$log" 2>&1

cat >"$build/harness.reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="1280x1024"

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Segoe UI"="Liberation Sans"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\AeDebug]
"Debugger"=-
"Auto"="0"
REG
"$wine" regedit /S "Z:${build//\//\\}\\harness.reg" </dev/null >>"$log" 2>&1

# The desktop window's process stays up for the whole run, so no test starts one whose
# output would be tied to CTest's pipe.
"$wine" explorer /desktop=Default,1280x1024 </dev/null >>"$log" 2>&1 &
pids+=($!)
timing_mark wine-ready

status=0
ctest --preset windows -j "$jobs" --timeout 900 "$@" || status=$?
timing_mark tested
echo "timing (windows): $(timing_span configure start configured), $(timing_span build configured built), $(timing_span "wine setup" built wine-ready), $(timing_span tests wine-ready tested)"
timing_slowest_tests "$build" 5 "windows tests"
exit $status
