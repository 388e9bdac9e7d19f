#!/usr/bin/env bash
# The launcher of every compile and link (cmake/dorvel.cmake puts it in front of ccache):
#   - sets ccache up so that another clone of the same commit hits the cache: paths under the
#     source root are hashed relative to it (CCACHE_BASEDIR) and the working directory is left
#     out of the hash (CCACHE_NOHASHDIR; -ffile-prefix-map keeps it out of the objects too),
#     unless the caller chose otherwise;
#   - runs its arguments and appends "<CPU milliseconds>\t<output>" to .cpu_log in the build
#     folder: the CPU time (user + system) of the step and of every process it started.
#     scripts/build-cost.sh reads it beside .ninja_log; unlike the elapsed times there, it does
#     not grow when the machine is loaded.
# Written to start no other process than its arguments: it runs once per compile.
root=${0%/scripts/launch.sh}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
out=
prev=
for arg in "$@"; do
  [ "$prev" = "-o" ] && out=$arg
  prev=$arg
done
"$@"
status=$?
# Fields 16 and 17 of /proc/PID/stat: CPU time of the children waited for, in clock ticks
# (100 a second).
if [ -n "$out" ] && read -r -a stat </proc/$$/stat 2>/dev/null; then
  printf '%d\t%s\n' $(((stat[15] + stat[16]) * 10)) "$out" >>.cpu_log
fi
exit $status
