#!/usr/bin/env bash
# Installs everything the build, the tests and the program need. Idempotent:
# apt-get update runs once, and only when a package is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

DEBIAN_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config python3
  protobuf-compiler protobuf-compiler-grpc libprotobuf-dev libgrpc++-dev libgrpc-dev
  libcli11-dev nlohmann-json3-dev libspdlog-dev libfmt-dev
  libcurl4-openssl-dev libcpp-httplib-dev libssl-dev
  libre2-dev libabsl-dev libpq-dev postgresql-15 postgresql-contrib pgbouncer locales
  prometheus-cpp-dev libzstd-dev zlib1g-dev libgoogle-perftools-dev libicu-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libsimdjson-dev
  esbuild nodejs openssl time
  clang libclang-rt-14-dev
)

missing=()
for p in "${DEBIAN_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}" >&2
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

# npm schema packages
bash scripts/install-npm-protos.sh
