#!/usr/bin/env bash
# Sets up a Debian 12 machine (the packages of the build and of the tests:
# scripts/setup-deps.sh --tests), builds ZEFORA with warnings as errors, and
# runs every test. Usage: ./test.sh [ctest arguments...]
#
# Two builds (see docs/reliability.md):
#   build/           the plain build (gcc, RelWithDebInfo): every test, the
#                    end-to-end and crash suites included; the ctest
#                    arguments apply to this run;
#   build-sanitize/  clang with AddressSanitizer, UBSan and the fuzz
#                    targets: the unit and component tests (not the
#                    end-to-end, crash and install tests), then each fuzz
#                    target for ZEFORA_FUZZ_SECONDS (25) seconds.
# ZEFORA_SANITIZE=0 leaves the second build out.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/setup-deps.sh --tests

BUILD_DIR=${ZEFORA_BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEFORA_WERROR=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"

SANITIZE=${ZEFORA_SANITIZE:-1}
SAN_DIR=${ZEFORA_SANITIZE_BUILD_DIR:-build-sanitize}
if [ "$SANITIZE" != 0 ]; then
  # -O1, as the sanitizers' documentation advises: a quicker build, and
  # reports with usable stacks.
  CC=clang CXX=clang++ cmake -S . -B "$SAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    "-DCMAKE_C_FLAGS_DEBUG=-O1 -gline-tables-only" "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only" \
    -DZEFORA_WERROR=ON -DZEFORA_SANITIZE=ON -DZEFORA_FUZZ=ON -DZEFORA_BUILD_BENCH=OFF >/dev/null
  cmake --build "$SAN_DIR" -j "$(nproc)"
fi

# Tests that share archives between workstations need a PostgreSQL server;
# the script starts a private one and exports its connection settings.
if [ -x scripts/test-postgres.sh ]; then
  # shellcheck disable=SC1091
  source scripts/test-postgres.sh start
  trap 'scripts/test-postgres.sh stop' EXIT
fi

ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" "$@"

if [ "$SANITIZE" != 0 ]; then
  # The end-to-end, crash, install and package tests run in the plain build
  # only (see docs/reliability.md).
  ctest --test-dir "$SAN_DIR" --output-on-failure -j "$(nproc)" -LE 'slow|e2e' -E '^zefora_'
  fuzz/run-fuzz.sh "$SAN_DIR" "${ZEFORA_FUZZ_SECONDS:-25}"
fi
