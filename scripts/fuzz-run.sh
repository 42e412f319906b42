#!/usr/bin/env bash
# Builds one fuzz target as a libFuzzer binary with clang (ASan and UBSan on)
# in its own build folder and runs it for a bounded time on its committed
# seed corpus. New inputs go to a temporary folder; crashes, leaks and
# timeouts are written to <build>/fuzz-artifacts/ and fail the run.
#
# Usage: scripts/fuzz-run.sh TARGET [SECONDS]
#   TARGET: a target of tests/fuzz/CMakeLists.txt; SECONDS: run time, default 60.
# Environment: CORVANE_FUZZ_BUILD_DIR (default build-fuzz), CORVANE_FUZZ_JOBS
# (build jobs, default 8); CORVANE_FUZZ_ONLY_BUILD=1 builds the targets named
# as arguments and runs nothing, CORVANE_FUZZ_NO_BUILD=1 runs a target built
# before (scripts/fuzz.sh builds them all at once, then runs them side by side).
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz-run.sh TARGET [SECONDS]}
seconds=${2:-60}
build=${CORVANE_FUZZ_BUILD_DIR:-build-fuzz}

export CCACHE_BASEDIR=$PWD
export CCACHE_NOHASHDIR=1
if [ "${CORVANE_FUZZ_NO_BUILD:-0}" != 1 ]; then
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCORVANE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >&2
  fi
  if [ "${CORVANE_FUZZ_ONLY_BUILD:-0}" = 1 ]; then
    exec cmake --build "$build" --target "$@" -j"${CORVANE_FUZZ_JOBS:-8}" >&2
  fi
  cmake --build "$build" --target "$target" -j"${CORVANE_FUZZ_JOBS:-8}" >&2
fi
corpus=tests/fuzz/corpus/${target%_fuzz}
[ -d "$corpus" ] || { echo "fuzz-run: no seed corpus $corpus" >&2; exit 2; }

work=$(mktemp -d /tmp/corvane-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/fuzz-artifacts"
args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096
      -artifact_prefix="$build/fuzz-artifacts/$target-" -print_final_stats=1)
dict=tests/fuzz/${target%_fuzz}.dict
[ -f "$dict" ] && args+=(-dict="$dict")
"$build/tests/fuzz/$target" "${args[@]}" "$work" "$corpus"
