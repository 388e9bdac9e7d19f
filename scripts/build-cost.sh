#!/usr/bin/env bash
# Where a build's time goes, read from the .ninja_log of one or more build folders:
#   - per build folder (preset): the seconds of every step, split into compiling our libraries,
#     compiling tests, compiling benchmarks, third-party code, precompiled headers, linking and
#     the rest (generated sources, CMake's own steps);
#   - per package: the same split, most expensive first;
#   - the slowest steps (translation units, links).
#
#   scripts/build-cost.sh [-n N] [BUILD_FOLDER...]     (default: every build/*/ with a log)
#   scripts/build-cost.sh -c [-n N] PRESET...           clean build of each preset first, into
#                                                      build/cost/PRESET with the compiler cache
#                                                      off, timing it (`make build-cost`)
#
# The figures are CPU seconds (user + system) where the build folder's .cpu_log has the step
# (scripts/cpu-log.sh, the launcher of every compile and link), and otherwise the seconds the step
# ran by ninja's log (generated sources, CMake's own steps). Elapsed times grow with the machine's
# load; CPU times do not. After an incremental build the logs keep the latest run of every step,
# so the figures are those of the whole tree as last built, cache hits included; for the cost of
# one clean build, build into an empty folder with the cache off (`make build-cost` does).
set -euo pipefail
cd "$(dirname "$0")/.."

top=15
clean=0
while getopts "cn:h" opt; do
  case "$opt" in
    c) clean=1 ;;
    n) top=$OPTARG ;;
    *) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

source scripts/timing.sh

dirs=("$@")
if [ $clean -eq 1 ]; then
  [ ${#dirs[@]} -gt 0 ] || { echo "build-cost: -c needs presets" >&2; exit 2; }
  dirs=()
  summary=()
  for preset in "$@"; do
    dir=build/cost/$preset
    rm -rf "$dir"
    timing_mark start
    cmake --preset "$preset" -B "$dir" >/dev/null
    timing_mark configured
    CCACHE_DISABLE=1 cmake --build "$dir" -j "${JOBS:-$(nproc)}" >"$dir/build.log" 2>&1 ||
      { tail -40 "$dir/build.log"; echo "build-cost: building $preset failed" >&2; exit 1; }
    timing_mark built
    summary+=("$preset: $(timing_span configure start configured), $(timing_span build configured built)")
    dirs+=("$dir")
  done
fi
if [ ${#dirs[@]} -eq 0 ]; then
  for log in build/*/.ninja_log; do
    [ -f "$log" ] && dirs+=("$(dirname "$log")")
  done
fi
if [ ${#dirs[@]} -eq 0 ]; then
  echo "build-cost: no build folder with a .ninja_log (build a preset first)" >&2
  exit 1
fi

for dir in "${dirs[@]}"; do
  log=$dir/.ninja_log
  if [ ! -f "$log" ]; then
    echo "build-cost: $log not found" >&2
    exit 1
  fi
  echo "== $(basename "$dir") ($log)"
  # Log lines: start end mtime output command-hash (milliseconds, tab separated). A step with
  # several outputs appears once per output; a step run again appears again further down.
  cpu=$dir/.cpu_log
  [ -f "$cpu" ] || cpu=/dev/null
  awk -F'\t' -v top="$top" '
    function kind_of(out,   target) {
      if (out ~ /cmake_pch\.hxx\.(gch|pch)$/) return "pch"
      if (out ~ /^thirdparty\// || out ~ /\/_deps\// || out ~ /node_modules\// || out ~ /^lib\/lib(gtest|gmock)/) return "thirdparty"
      if (out ~ /\.(o|obj)$/) {
        target = out
        sub(/\.dir\/.*$/, "", target)
        sub(/^.*\/CMakeFiles\//, "", target)
        sub(/^CMakeFiles\//, "", target)
        if (target ~ /_test$/) return "test"
        if (target ~ /_bench$/) return "bench"
        if (target ~ /_fuzz/) return "fuzz"
        return "lib"
      }
      if (out ~ /(\.a|\.exe|\.so|\.dll)$/) return "link"
      if (out ~ /(^|\/)[^.\/]+$/ && out !~ /(^|\/)(build\.ninja|CMakeFiles)/) return "link"
      return "other"
    }
    function package_of(out,   p) {
      if (out ~ /^thirdparty\//) {
        p = out
        sub(/^thirdparty\//, "", p)
        sub(/\/.*$/, "", p)
        return "thirdparty/" p
      }
      if (out ~ /(^|\/)(build\.ninja|cmake\.verify_globs)$/) return "(cmake)"
      if (out ~ /^lib\/lib(gtest|gmock)/) return "thirdparty/googletest"
      if (out ~ /^CMakeFiles\/[^\/]+\.dir\//) {
        # A target declared in the root folder (third-party libraries built from source).
        p = out
        sub(/^CMakeFiles\//, "", p)
        sub(/\.dir\/.*$/, "", p)
        return (out ~ /node_modules\//) ? "thirdparty/" p : p
      }
      if (out ~ /^gen\//) return "(generated)"
      p = out
      if (p ~ /\/CMakeFiles\//) sub(/\/CMakeFiles\/.*$/, "", p)
      else if (p ~ /^CMakeFiles\//) p = "(root)"
      else if (p ~ /\//) sub(/\/[^\/]*$/, "", p)
      else p = "(root)"
      return p
    }
    function secs(ms) { return sprintf("%.1f", ms / 1000) }
    # .cpu_log first: "<CPU ms>\t<output>", the last line of an output wins.
    FILENAME == cpu_file { cpu_ms[$2] = $1; next }
    /^#/ { next }
    NF >= 5 {
      out = $4
      # Outputs named by absolute path: relative to the build folder like the others.
      if (index(out, build_dir "/") == 1) out = substr(out, length(build_dir) + 2)
      # The last run of each output wins.
      if (!(out in start)) order[++n] = out
      start[out] = $1; stop[out] = $2; hash[out] = $5
    }
    END {
      kinds = "lib test bench fuzz thirdparty pch link other"
      nk = split(kinds, kind_list, " ")
      for (i = 1; i <= n; i++) {
        out = order[i]
        # One step, several outputs: count it once (same start, end and command).
        key = start[out] SUBSEP stop[out] SUBSEP hash[out]
        if (key in seen) continue
        seen[key] = 1
        ms = (out in cpu_ms) ? cpu_ms[out] : stop[out] - start[out]
        if (out in cpu_ms) measured++
        k = kind_of(out)
        p = package_of(out)
        total += ms
        by_kind[k] += ms
        count_kind[k]++
        by_pkg[p] += ms
        by_pkg_kind[p, k] += ms
        pkgs[p] = 1
        steps++
        step_ms[steps] = ms
        step_out[steps] = out
        step_kind[steps] = k
        if (first == "" || start[out] + 0 < first) first = start[out] + 0
        if (stop[out] + 0 > last) last = stop[out] + 0
      }
      printf "steps %d (%d with CPU times), seconds %s (first start to last end: %s s elapsed)\n", steps, measured, secs(total), secs(last - first)
      printf "by kind:"
      for (j = 1; j <= nk; j++) {
        k = kind_list[j]
        if (count_kind[k]) printf "  %s %s s (%d, %.0f%%)", k, secs(by_kind[k]), count_kind[k], 100 * by_kind[k] / total
      }
      printf "\n\n"

      printf "%-34s %8s %8s %8s %8s %8s %8s %6s\n", "package", "lib", "test", "bench", "link", "other", "total", "share"
      np = 0
      for (p in pkgs) plist[++np] = p
      # Most expensive package first (insertion sort: the list is short).
      for (i = 2; i <= np; i++) {
        v = plist[i]
        for (j = i - 1; j >= 1 && by_pkg[plist[j]] < by_pkg[v]; j--) plist[j + 1] = plist[j]
        plist[j + 1] = v
      }
      for (i = 1; i <= np; i++) {
        p = plist[i]
        rest = by_pkg_kind[p, "thirdparty"] + by_pkg_kind[p, "pch"] + by_pkg_kind[p, "other"] + by_pkg_kind[p, "fuzz"]
        printf "%-34s %8s %8s %8s %8s %8s %8s %5.1f%%\n", p, secs(by_pkg_kind[p, "lib"]), secs(by_pkg_kind[p, "test"]), \
          secs(by_pkg_kind[p, "bench"]), secs(by_pkg_kind[p, "link"]), secs(rest), secs(by_pkg[p]), 100 * by_pkg[p] / total
      }
      printf "%-34s %8s %8s %8s %8s %8s %8s\n\n", "all", secs(by_kind["lib"]), secs(by_kind["test"]), secs(by_kind["bench"]), \
        secs(by_kind["link"]), secs(by_kind["thirdparty"] + by_kind["pch"] + by_kind["other"] + by_kind["fuzz"]), secs(total)

      # The slowest steps.
      for (i = 1; i <= steps; i++) idx[i] = i
      for (i = 2; i <= steps; i++) {
        v = idx[i]
        for (j = i - 1; j >= 1 && step_ms[idx[j]] < step_ms[v]; j--) idx[j + 1] = idx[j]
        idx[j + 1] = v
      }
      printf "slowest %d steps:\n", (top < steps ? top : steps)
      for (i = 1; i <= top && i <= steps; i++) {
        s = idx[i]
        printf "%8s s  %-10s %s\n", secs(step_ms[s]), step_kind[s], step_out[s]
      }
    }
  ' cpu_file="$cpu" build_dir="$(cd "$dir" && pwd)" "$cpu" "$log"
  echo
done
if [ $clean -eq 1 ]; then
  echo "== clean builds (CPU: user + system of every process; elapsed: wall clock)"
  printf '%s\n' "${summary[@]}"
fi
