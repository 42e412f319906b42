#!/usr/bin/env bash
# Installs what is missing, builds, starts the services the tests need, runs
# the tests of the parsers of outside input under AddressSanitizer and
# UndefinedBehaviorSanitizer, runs each fuzz target briefly on its seed corpus,
# then every test through ctest, and stops the services again. Exits
# non-zero on any failure. Extra arguments go to the final ctest run (e.g. -L unit).
#
# CORVANE_FUZZ_SECONDS (default 15) bounds each fuzz target; 0 skips fuzzing.
# CORVANE_SKIP_SANITIZE=1 skips the sanitizer build.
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


# The tests of the parsers of outside input, under ASan and UBSan.
parser_tests=(sexpr_test fabric_expr_test fabric_lang_test idtype_test ipaddress_test normalize_test
              gotemplate_test filtering_test cli_command_test cli_context_config_test timex_test
              jsonw_reader_test sdktemplate_test oauth2_test protojson_print_test
              sexpr_fuzz_replay identifier_fuzz_replay gotemplate_fuzz_replay filter_fuzz_replay
              sdk_bundle_config_fuzz_replay timex_fuzz_replay protojson_print_fuzz_replay config_file_fuzz_replay)
if [ "${CORVANE_SKIP_SANITIZE:-0}" != 1 ]; then
  asan=build-asan
  if [ ! -f "$asan/build.ninja" ]; then
    cmake -S . -B "$asan" -G Ninja -DCORVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
  fi
  # Tests are built one by one as named; the replay tests are targets without the suffix.
  targets=()
  for t in "${parser_tests[@]}"; do targets+=("${t%_replay}"); done
  CCACHE_BASEDIR=$root cmake --build "$asan" --target "${targets[@]}" -j"$(nproc)" >&2
  regex="^($(IFS='|'; echo "${parser_tests[*]}"))\$"
  # Undefined behaviour fails a test as a memory error does.
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$asan" --output-on-failure -j"$(nproc)" -R "$regex"
fi

seconds=${CORVANE_FUZZ_SECONDS:-15}
if [ "$seconds" != 0 ]; then
  fuzzlog=$(mktemp /tmp/corvane-fuzz-log.XXXXXX)
  if ! bash scripts/fuzz.sh "$seconds" >"$fuzzlog" 2>&1; then
    tail -60 "$fuzzlog"
    echo "fuzzing found a failure; full log in $fuzzlog" >&2
    exit 1
  fi
  grep -E "^(fuzz|Done)" "$fuzzlog" || true
  rm -f "$fuzzlog"
fi

# The whole suite last, so that its summary closes the output.
ctest --test-dir "${CORVANE_BUILD_DIR:-build}" --output-on-failure -j"$(nproc)" "$@"
