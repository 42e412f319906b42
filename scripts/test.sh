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
cleanup() {
  bash "$root/scripts/pgbouncer.sh" stop "$pgdir/pooler" || true
  bash "$root/scripts/pg.sh" stop "$pgdir" || true
  rm -rf "$pgdir"
}
trap cleanup EXIT
CORVANE_TEST_PG=$(bash scripts/pg.sh start "$pgdir")
# A transaction-mode pooler in front of it, for the tests that run through one.
CORVANE_TEST_PGBOUNCER=$(bash scripts/pgbouncer.sh start "$pgdir/pooler" "$pgdir")
export CORVANE_TEST_PG CORVANE_TEST_PGBOUNCER


# The tests of the parsers of outside input, under ASan and UBSan.
parser_tests=(sexpr_test fabric_expr_test fabric_lang_test idtype_test ipaddress_test normalize_test
              gotemplate_test filtering_test cli_command_test cli_context_config_test timex_test
              jsonw_reader_test sdktemplate_test oauth2_test protojson_print_test client_admin_decode_test
              sexpr_fuzz_replay identifier_fuzz_replay gotemplate_fuzz_replay filter_fuzz_replay
              sdk_bundle_config_fuzz_replay timex_fuzz_replay protojson_print_fuzz_replay config_file_fuzz_replay
              answer_decode_fuzz_replay dbx_open_plan_test open_plan_fuzz_replay
              dbx_value_test dbx_value_fuzz_replay libpq_text_fuzz_replay)
sanitize() {
  local asan=build-asan
  if [ ! -f "$asan/build.ninja" ]; then
    cmake -S . -B "$asan" -G Ninja -DCORVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  # Tests are built one by one as named; the replay tests are targets without the suffix.
  local targets=() t
  for t in "${parser_tests[@]}"; do targets+=("${t%_replay}"); done
  CCACHE_BASEDIR=$root cmake --build "$asan" --target "${targets[@]}" -j"$(nproc)"
  local regex="^($(IFS='|'; echo "${parser_tests[*]}"))\$"
  # Undefined behaviour fails a test as a memory error does.
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1 \
    ctest --test-dir "$asan" --output-on-failure -j"$(nproc)" -R "$regex"
}

# The sanitizer build and the fuzz build go side by side, each one's last long
# units beside the other's work; each tree takes half the compiles the
# machine's memory allows, so together they take no more than one build
# alone. The sanitizer tests run as soon as their build is done; the fuzz
# targets run last, with the machine to themselves.
seconds=${CORVANE_FUZZ_SECONDS:-15}
logs=$(mktemp -d /tmp/corvane-test-logs.XXXXXX)
san_pid= fuzz_pid=
half=$(( ($(free -m | awk '/^Mem:/{print $2}') / 1200 + 1) / 2 ))
export CORVANE_COMPILE_JOBS=$(( half > 0 ? half : 1 ))
if [ "${CORVANE_SKIP_SANITIZE:-0}" != 1 ]; then
  sanitize >"$logs/sanitize" 2>&1 &
  san_pid=$!
fi
if [ "$seconds" != 0 ]; then
  CORVANE_FUZZ_ONLY_BUILD=1 bash scripts/fuzz.sh >"$logs/fuzz-build" 2>&1 &
  fuzz_pid=$!
fi
failed=0
if [ -n "$san_pid" ]; then
  wait "$san_pid" || { failed=1; echo "the sanitizer tests failed:" >&2; }
  cat "$logs/sanitize"
fi
if [ -n "$fuzz_pid" ]; then
  if ! wait "$fuzz_pid"; then
    failed=1
    tail -60 "$logs/fuzz-build"
    echo "the fuzz targets did not build" >&2
  elif ! CORVANE_FUZZ_NO_BUILD=1 bash scripts/fuzz.sh "$seconds" >"$logs/fuzz" 2>&1; then
    failed=1
    tail -60 "$logs/fuzz"
    echo "fuzzing found a failure; its log above" >&2
  else
    grep -E "^(fuzz|Done)" "$logs/fuzz" || true
  fi
fi
rm -rf "$logs"
unset CORVANE_COMPILE_JOBS
[ "$failed" = 0 ] || exit 1

# The whole suite last, so that its summary closes the output.
ctest --test-dir "${CORVANE_BUILD_DIR:-build}" --output-on-failure -j"$(nproc)" "$@"
