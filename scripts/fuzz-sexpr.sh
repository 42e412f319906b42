#!/usr/bin/env bash
# Fuzzes the S-expression reader and the audience-expression compiler for
# SECONDS (default 60). See scripts/fuzz-run.sh.
exec bash "$(dirname "$0")/fuzz-run.sh" sexpr_fuzz "${1:-60}"
