#!/usr/bin/env bash
# Configures (once) and builds the project incrementally in build/: the targets
# named as arguments (scripts/run.sh names the program alone), else everything.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR=$PWD
export CCACHE_NOHASHDIR=1
build=${CORVANE_BUILD_DIR:-build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja >&2
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" "${targets[@]}" -j"$(nproc)" >&2
