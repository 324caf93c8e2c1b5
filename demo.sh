#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds ZEFORA, installs the demo installation
# into a prefix and runs one import of the sample input files on it.
# Usage: ./demo.sh   (the prefix is ZEFORA_PREFIX, default ./build/demo-prefix)
set -euo pipefail
cd "$(dirname "$0")"

./scripts/setup-deps.sh

BUILD_DIR=${ZEFORA_BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"

if [ ! -x "$BUILD_DIR/tools/zefora-demo-install" ] || [ ! -x "$BUILD_DIR/src/main/zefora" ]; then
  echo "demo: the import run is not built yet in this version" >&2
  exit 1
fi

export ZEFORA_PREFIX=${ZEFORA_PREFIX:-$PWD/$BUILD_DIR/demo-prefix}
"$BUILD_DIR/tools/zefora-demo-install" --prefix "$ZEFORA_PREFIX"
exec "$BUILD_DIR/tools/zefora-demo-run" --prefix "$ZEFORA_PREFIX"
