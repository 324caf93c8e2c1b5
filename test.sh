#!/usr/bin/env bash
# Sets up a Debian 12 machine (the packages of the build and of the tests:
# scripts/setup-deps.sh --tests), builds ZEFORA with warnings as errors, and
# runs every test. Usage: ./test.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")"

./scripts/setup-deps.sh --tests

BUILD_DIR=${ZEFORA_BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEFORA_WERROR=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"

# Tests that share archives between workstations need a PostgreSQL server;
# the script starts a private one and exports its connection settings.
if [ -x scripts/test-postgres.sh ]; then
  # shellcheck disable=SC1091
  source scripts/test-postgres.sh start
  trap 'scripts/test-postgres.sh stop' EXIT
fi

ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" "$@"
