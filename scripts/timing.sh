# Sourced by the test drivers: elapsed and CPU time between named points of a run.
#   timing_mark NAME               records the wall clock and the CPU time (user + system) of
#                                  every process this shell has waited for so far
#   timing_span LABEL FROM TO      prints "LABEL Ns (M CPU-s)" between two marks
declare -A _timing_wall=() _timing_cpu=()

timing_mark() {
  local tmp
  tmp=$(mktemp)
  # `times` in this shell (a command substitution would report a subshell's children).
  times >"$tmp"
  _timing_cpu[$1]=$(awk 'NR == 2 {
    n = split($0, f, " ")
    s = 0
    for (i = 1; i <= n; i++) { split(f[i], ms, "m"); s += ms[1] * 60 + ms[2] }
    printf "%.1f", s
  }' "$tmp")
  rm -f "$tmp"
  _timing_wall[$1]=$(date +%s)
}

timing_span() {
  local label=$1 from=$2 to=$3
  awk -v label="$label" -v w=$((_timing_wall[$to] - _timing_wall[$from])) \
    -v c1="${_timing_cpu[$from]}" -v c2="${_timing_cpu[$to]}" \
    'BEGIN { printf "%s%ds (%.0f CPU-s)", (label == "" ? "" : label " "), w, c2 - c1 }'
}

# Prints the N slowest entries of the last CTest run in build folder DIR, in seconds, so that a
# test that grows expensive shows in every run.
timing_slowest_tests() {
  local dir=$1 n=${2:-5} label=${3:-tests}
  local data=$dir/Testing/Temporary/CTestCostData.txt
  [ -f "$data" ] || return 0
  awk '/^---/ { exit } NF == 3 { printf "%.1f %s\n", $3, $1 }' "$data" | sort -rn | head -n "$n" |
    awk -v label="$label" '{ list = list (NR > 1 ? ", " : "") $2 " " $1 "s" } END { if (NR) print "timing (slowest " label "): " list }'
}
