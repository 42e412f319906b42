#!/bin/sh
# Compiler launcher that records the wall time, CPU time and peak memory of
# one compile. CMake puts it in front of the compiler (and of ccache) when
# CORVANE_UNIT_COST_LOG names a file:
#
#   launcher.sh LOG [ccache] c++ ARGS...
#
# It appends one line per compile to LOG:
#
#   <wall s> <peak KB> <user s> <sys s> <object file>
#
# The peak is that of the largest process below it, i.e. the compiler proper.
# A cache hit therefore shows only the cache's own cost: measure with an empty
# cache or CCACHE_DISABLE=1. heaviest.py reads the log.
log=$1
shift
obj=
prev=
for arg in "$@"; do
  if [ "$prev" = "-o" ]; then
    obj=$arg
  fi
  prev=$arg
done
# GNU time expands % and \ escapes in its format; object paths of this build
# have neither, but keep such a path from breaking the line.
obj=$(printf '%s' "$obj" | tr '%\\' '__')
exec /usr/bin/time -a -o "$log" -f "%e %M %U %S $obj" "$@"
