#!/usr/bin/env bash
# Times one import on a fresh demo installation: 1 000 agents (CU-ANA),
# 5 000 payees (PERC-ANA) and 100 000 self-employment income lines (CU-AUT)
# written by zefora-gen-input, imported by one run of `zefora`. Reports the
# wall time, the CPU time and the peak memory (maximum resident set) of
# that run, and its summary. See bench/README.md.
#
# Usage: bench/import_100k.sh [BUILD_DIR]      (default: build)
#   ZEFORA_BENCH_AGENTS, ZEFORA_BENCH_PAYEES, ZEFORA_BENCH_INCOME,
#   ZEFORA_BENCH_COMMISSIONS, ZEFORA_BENCH_SEED   another set
#   ZEFORA_BENCH_KEEP=1   keep the temporary installation (its path is shown)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=$(cd "${1:-${ZEFORA_BUILD_DIR:-build}}" && pwd)
zefora=$BUILD_DIR/src/main/zefora
install=$BUILD_DIR/tools/demo_install/zefora-demo-install
generate=$BUILD_DIR/tools/gen_input/zefora-gen-input
for tool in "$zefora" "$install" "$generate"; do
  if [ ! -x "$tool" ]; then
    echo "import_100k: $tool is missing; build the targets zefora, zefora-demo-install and zefora-gen-input" >&2
    exit 2
  fi
done

agents=${ZEFORA_BENCH_AGENTS:-1000}
payees=${ZEFORA_BENCH_PAYEES:-5000}
income=${ZEFORA_BENCH_INCOME:-100000}
commissions=${ZEFORA_BENCH_COMMISSIONS:-0}
seed=${ZEFORA_BENCH_SEED:-1}

work=$(mktemp -d "${TMPDIR:-/tmp}/zefora-bench.XXXXXX")
if [ "${ZEFORA_BENCH_KEEP:-0}" = 1 ]; then
  echo "installation kept in $work"
else
  trap 'rm -rf "$work"' EXIT
fi
prefix=$work/prefix

"$install" --prefix "$prefix" --no-samples >/dev/null
input=$("$install" --prefix "$prefix" --print input-folder)
procedure=$("$install" --prefix "$prefix" --print procedure-folder)
parameters=$("$install" --prefix "$prefix" --print parameter-string)
mkdir -p "$input"
"$generate" --agents "$agents" --payees "$payees" --income "$income" --commissions "$commissions" \
  --seed "$seed" --out "$input"

# The program needs a default printer (it prints nothing): a stand-in name.
export ZEFORA_PREFIX=$prefix PRINTER=zefora-bench
# The first run of an installation copies its table files into the
# archives; it is made beforehand, so that the timed run is the import.
(cd "$procedure" && "$zefora" -EMBEDDING 2>/dev/null) || true

echo
echo "== cd $procedure && zefora $parameters"
status=0
if [ -x /usr/bin/time ]; then
  (cd "$procedure" && /usr/bin/time -v -o "$work/time.txt" "$zefora" "$parameters" 2>"$work/zefora.err") || status=$?
  cat "$work/zefora.err"
  field() { sed -n "s/^[[:space:]]*$1: //p" "$work/time.txt"; }
  wall=$(field 'Elapsed (wall clock) time (h:mm:ss or m:ss)')
  user=$(field 'User time (seconds)')
  system=$(field 'System time (seconds)')
  peak=$(field 'Maximum resident set size (kbytes)')
  echo
  echo "exit status      $status"
  echo "wall time        $wall"
  echo "CPU time         ${user} s user, ${system} s system"
  echo "peak memory      $((peak / 1024)) MiB (maximum resident set, $peak kB)"
else
  TIMEFORMAT='wall time        %R s (%U s user, %S s system)'
  time { (cd "$procedure" && "$zefora" "$parameters" 2>"$work/zefora.err") || status=$?; }
  cat "$work/zefora.err"
  echo "peak memory      not measured: GNU time (/usr/bin/time, Debian package time) is missing"
fi
if archives=$(du -sk "$procedure/ARCHIVI" 2>/dev/null | cut -f1) && [ -n "$archives" ]; then
  echo "archives         $((archives / 1024)) MiB on disk"
fi
exit "$status"
