#!/usr/bin/env bash
# Configures (once) and builds the project incrementally in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR=$PWD
export CCACHE_NOHASHDIR=1
build=${CORVANE_BUILD_DIR:-build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja "$@" >&2
fi
cmake --build "$build" -j"$(nproc)" >&2
