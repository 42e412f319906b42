#!/usr/bin/env bash
# Fuzzes identifier, IP-address and e-mail parsing for SECONDS (default 60).
# See scripts/fuzz-run.sh.
exec bash "$(dirname "$0")/fuzz-run.sh" identifier_fuzz "${1:-60}"
