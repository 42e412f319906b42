#!/usr/bin/env bash
# Builds the filter parser's fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for SECONDS (default 60), starting
# from the committed seed corpus. Exits non-zero when the fuzzer finds a crash,
# a leak or undefined behaviour; the reproducer is left in the work folder.
#   scripts/fuzz-filter.sh [SECONDS]
# CORVANE_FUZZ_BUILD_DIR chooses the build folder (default build-fuzz).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}
build=${CORVANE_FUZZ_BUILD_DIR:-build-fuzz}
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1

bash scripts/install-deps.sh
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCORVANE_FUZZ=ON >&2
fi
cmake --build "$build" --target filter_fuzz -j"$(nproc)" >&2

seeds=src/lib/filtering/testdata/fuzz/filter
work=$(mktemp -d /tmp/corvane-fuzz-filter.XXXXXX)
mkdir -p "$work/corpus"
cp "$seeds"/* "$work/corpus/"
echo "fuzz-filter: running ${seconds}s in $work" >&2
status=0
"$build/src/lib/filtering/filter_fuzz" "$work/corpus" \
  -dict=src/lib/filtering/testdata/fuzz/filter.dict -max_total_time="$seconds" -max_len=4096 \
  -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$work/" -print_final_stats=1 || status=$?
if [ "$status" -eq 0 ]; then
  rm -rf "$work"
  echo "fuzz-filter: no failure in ${seconds}s" >&2
else
  echo "fuzz-filter: failure; reproducer in $work" >&2
fi
exit "$status"
