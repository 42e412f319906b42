#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on
# its seed corpus. Exits non-zero when a target finds a crash.
#   scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 30)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-30}
build=${CORVANE_BUILD_DIR:-build}
export CCACHE_BASEDIR=$root
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja >&2
fi
cmake -S . -B "$build" -DCORVANE_FUZZ=ON >/dev/null

# target name : seed corpus folder
targets=(
  "gotemplate_parse_fuzzer:src/lib/gotemplate/fuzz/corpus"
)

status=0
for entry in "${targets[@]}"; do
  name=${entry%%:*}
  seeds=${entry#*:}
  cmake --build "$build" --target "$name" >&2
  work=$(mktemp -d /tmp/corvane-fuzz.XXXXXX)
  cp -r "$seeds/." "$work/"
  echo "fuzz: $name for ${seconds}s" >&2
  if ! (cd "$work" && "$root/$build/fuzz/$name" -max_total_time="$seconds" -max_len=4096 \
          -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$work" >"$work/log" 2>&1); then
    echo "fuzz: $name failed; log and crash input in $work" >&2
    tail -40 "$work/log" >&2
    status=1
    continue
  fi
  grep -E "stat::number_of_executed_units|Done" "$work/log" >&2 || true
  rm -rf "$work"
done
exit $status
