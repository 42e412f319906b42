#!/usr/bin/env bash
# Runs every fuzz target for a bounded time on its seed corpus (see
# scripts/fuzz-run.sh): builds them all first, then runs them side by side,
# one process each, and prints their logs in turn. Exits non-zero when a
# target finds a crash.
#   scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
targets=(sexpr_fuzz identifier_fuzz gotemplate_fuzz filter_fuzz jsonl_scanner_fuzz csv_scanner_fuzz idfile_scanner_fuzz
         sdk_bundle_config_fuzz timex_fuzz protojson_print_fuzz config_file_fuzz answer_decode_fuzz open_plan_fuzz
         dbx_value_fuzz libpq_text_fuzz)
# CORVANE_FUZZ_ONLY_BUILD=1 only builds them; CORVANE_FUZZ_NO_BUILD=1 runs them as built before.
if [ "${CORVANE_FUZZ_NO_BUILD:-0}" != 1 ]; then
  CORVANE_FUZZ_ONLY_BUILD=1 CORVANE_FUZZ_JOBS=${CORVANE_FUZZ_JOBS:-$(nproc)} bash scripts/fuzz-run.sh "${targets[@]}"
fi
[ "${CORVANE_FUZZ_ONLY_BUILD:-0}" = 1 ] && exit 0

logs=$(mktemp -d /tmp/corvane-fuzz-logs.XXXXXX)
trap 'rm -rf "$logs"' EXIT
pids=()
for target in "${targets[@]}"; do
  CORVANE_FUZZ_NO_BUILD=1 bash scripts/fuzz-run.sh "$target" "$seconds" >"$logs/$target" 2>&1 &
  pids+=($!)
done
failed=()
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  echo "fuzz: $target for ${seconds}s"
  if wait "${pids[$i]}"; then result=passed; else result=FAILED; failed+=("$target"); fi
  cat "$logs/$target"
  echo "fuzz: $target $result"
done
# The end of the output shows what failed.
for target in "${failed[@]}"; do
  echo "fuzz: $target FAILED; its log again:"
  tail -40 "$logs/$target"
done
[ ${#failed[@]} -eq 0 ]
