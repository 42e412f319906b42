#!/usr/bin/env bash
# Installs what is missing, builds, starts the services the tests need, runs
# every test through ctest and stops the services again. Exits non-zero on any
# failure. Extra arguments go to ctest (e.g. -L unit).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh

pgdir=$(mktemp -d /tmp/corvane-pg.XXXXXX)
cleanup() { bash "$root/scripts/pg.sh" stop "$pgdir" || true; rm -rf "$pgdir"; }
trap cleanup EXIT
CORVANE_TEST_PG=$(bash scripts/pg.sh start "$pgdir")
export CORVANE_TEST_PG

ctest --test-dir "${CORVANE_BUILD_DIR:-build}" --output-on-failure -j"$(nproc)" "$@"
