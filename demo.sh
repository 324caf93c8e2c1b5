#!/usr/bin/env bash
# Sets up a Debian 12 machine with what building and running the demo needs
# (scripts/setup-deps.sh, without the test-only packages), builds the
# programs, installs the demo installation into a prefix and runs one import of the sample input files on it, then
# lists what the import wrote. Running it again imports the samples again:
# agents and payees are updated, income and commission records added.
#
# Usage: ./demo.sh
#   ZEFORA_DEMO_PREFIX  where the demo is installed (default ~/zefora-demo);
#                       nothing outside it is changed
#   ZEFORA_BUILD_DIR    the build folder (default build-demo: the demo builds
#                       no tests, so it keeps a folder of its own)
set -euo pipefail
cd "$(dirname "$0")"

./scripts/setup-deps.sh

BUILD_DIR=${ZEFORA_BUILD_DIR:-build-demo}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEFORA_BUILD_TESTS=OFF \
  -DZEFORA_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target zefora zefora-demo-install zefora-demo-show
BUILD_DIR=$(cd "$BUILD_DIR" && pwd)
zefora=$BUILD_DIR/src/main/zefora
install=$BUILD_DIR/tools/demo_install/zefora-demo-install
show=$BUILD_DIR/tools/demo_install/zefora-demo-show

PREFIX=${ZEFORA_DEMO_PREFIX:-$HOME/zefora-demo}
echo "== installing the demo into $PREFIX"
# The input: the hand-written samples followed by a generated set
# (demo/samples-extended, see docs/generator.md).
"$install" --prefix "$PREFIX" --samples-dir "$PWD/demo/samples-extended"
procedure=$("$install" --prefix "$PREFIX" --print procedure-folder)
parameters=$("$install" --prefix "$PREFIX" --print parameter-string)

# The program requires a default printer, as the suite does (it prints
# nothing). Without one, name a stand-in for this run only.
if [ -z "${PRINTER:-}${LPDEST:-}" ] && ! LC_ALL=C lpstat -d 2>/dev/null | grep -q 'system default destination:'; then
  export PRINTER=zefora-demo
fi

# The command as it may be pasted into a shell: every word in single quotes
# (the parameter string holds backslashes and "~").
quoted() { printf "'%s'" "${1//\'/\'\\\'\'}"; }
echo
# --again: the demo imports the same samples each time it is run (without
# it a second import of the same CU-AUT and CU-PRO is refused, status 4).
echo "== importing: cd $(quoted "$procedure") && ZEFORA_PREFIX=$(quoted "$PREFIX") zefora --again $(quoted "$parameters")"
status=0
(cd "$procedure" && ZEFORA_PREFIX=$PREFIX "$zefora" --again "$parameters") || status=$?

echo
echo "== what the archives hold now"
"$show" --prefix "$PREFIX"
exit "$status"
