#!/usr/bin/env bash
# Runs every fuzz target for a bounded time on its seed corpus (see
# scripts/fuzz-run.sh). Exits non-zero when a target finds a crash.
#   scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
status=0
for target in sexpr_fuzz identifier_fuzz gotemplate_fuzz filter_fuzz jsonl_scanner_fuzz csv_scanner_fuzz idfile_scanner_fuzz \
              sdk_bundle_config_fuzz; do
  echo "fuzz: $target for ${seconds}s"
  if bash scripts/fuzz-run.sh "$target" "$seconds"; then
    echo "fuzz: $target passed"
  else
    echo "fuzz: $target FAILED"
    status=1
  fi
done
exit $status
