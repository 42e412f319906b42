#!/usr/bin/env bash
# Installs what is missing, builds the program incrementally (its target alone:
# the tests, benchmarks and fuzz targets are scripts/test.sh's) and runs
# corvane-cli ARGS...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" >&2
bash "$root/scripts/build.sh" corvane-cli
exec "$root/${CORVANE_BUILD_DIR:-build}/src/cmd/corvane-cli/corvane-cli" "$@"
