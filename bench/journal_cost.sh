#!/usr/bin/env bash
# What the run journal (docs/undo.md) costs an import: the same generated
# set imported on fresh demo installations with the journal (the default)
# and without it (program attribute UndoableRuns 0), alternated and
# repeated; prints each run's wall and CPU time, the medians and their
# ratio, and the archive's size on disk. SQLite only. See bench/README.md.
#
# Usage: bench/journal_cost.sh [BUILD_DIR]      (default: build)
#   ZEFORA_BENCH_REPEAT (default 3), ZEFORA_BENCH_AGENTS (1000),
#   ZEFORA_BENCH_PAYEES (5000), ZEFORA_BENCH_INCOME (100000)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=$(cd "${1:-build}" && pwd)
zefora=$BUILD_DIR/src/main/zefora
install=$BUILD_DIR/tools/demo_install/zefora-demo-install
generate=$BUILD_DIR/tools/gen_input/zefora-gen-input
users=$BUILD_DIR/components/usermgmt/zefora-users
for tool in "$zefora" "$install" "$generate" "$users" /usr/bin/time; do
  [ -x "$tool" ] || { echo "journal_cost: $tool is missing" >&2; exit 2; }
done
repeat=${ZEFORA_BENCH_REPEAT:-3}

work=$(mktemp -d "${TMPDIR:-/tmp}/zefora-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$generate" --agents "${ZEFORA_BENCH_AGENTS:-1000}" --payees "${ZEFORA_BENCH_PAYEES:-5000}" \
  --income "${ZEFORA_BENCH_INCOME:-100000}" --commissions 0 --out "$work/input" -q

declare -A walls cpus
run_once() {  # run_once MODE N
  local prefix=$work/$1-$2
  "$install" --prefix "$prefix" --no-samples >/dev/null
  local input procedure parameters
  input=$("$install" --prefix "$prefix" --print input-folder)
  procedure=$("$install" --prefix "$prefix" --print procedure-folder)
  parameters=$("$install" --prefix "$prefix" --print parameter-string)
  mkdir -p "$input"
  cp "$work"/input/* "$input"/
  export ZEFORA_PREFIX=$prefix PRINTER=zefora-bench
  [ "$1" = without ] && ZEFORA_USERS_STORE="C:\\NARO-STD\\" "$users" attr set CER2023 UndoableRuns 0 >/dev/null
  (cd "$procedure" && "$zefora" -EMBEDDING 2>/dev/null) || true
  (cd "$procedure" && /usr/bin/time -f '%e %U %S' -o "$work/time" "$zefora" "$parameters" 2>/dev/null)
  read -r wall user system <"$work/time"
  local cpu size
  cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
  size=$(du -sk "$procedure/ARCHIVI" | cut -f1)
  printf '%-8s run %d: wall %6.2f s  CPU %6.2f s  archives %d MiB\n' "$1" "$2" "$wall" "$cpu" $((size / 1024))
  walls[$1]+="$wall "
  cpus[$1]+="$cpu "
  rm -rf "$prefix"
}
for n in $(seq 1 "$repeat"); do
  if [ $((n % 2)) = 1 ]; then run_once with "$n"; run_once without "$n"; else run_once without "$n"; run_once with "$n"; fi
done
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for what in wall CPU; do
  if [ $what = wall ]; then a=$(echo "${walls[with]}" | median); b=$(echo "${walls[without]}" | median);
  else a=$(echo "${cpus[with]}" | median); b=$(echo "${cpus[without]}" | median); fi
  awk -v w="$a" -v o="$b" -v what="$what" \
    'BEGIN { printf "median %-4s with the journal %6.2f s, without %6.2f s: %+.1f %%\n", what, w, o, (w / o - 1) * 100 }'
done
