#!/usr/bin/env bash
# Times zefora-archive's decoded export of 100 000 self-employment income
# records (table 26) as CSV and as JSON lines, against the raw export of the
# same records (their bytes, read through the same record manager: the
# limit), alternating the three and repeating them. Reports the wall and CPU
# time and the peak memory (maximum resident set) of each run, the median of
# each form and its ratio to the raw export; and, to show that the memory
# does not grow with the archives, the peak memory of exporting one agent's
# records. See bench/README.md.
#
# Usage: bench/export_100k.sh [BUILD_DIR]      (default: build)
#   ZEFORA_BENCH_PREFIX=DIR   use the prefix of an installation that already
#                             holds the records (e.g. one kept by
#                             ZEFORA_BENCH_KEEP=1 bench/import_100k.sh) instead
#                             of importing them first
#   ZEFORA_BENCH_ROUNDS=N     rounds of the three exports (default 3)
#   ZEFORA_BENCH_INCOME, ZEFORA_BENCH_AGENTS, ZEFORA_BENCH_PAYEES, ZEFORA_BENCH_SEED
#                             another set, when this script imports it
#   ZEFORA_BENCH_KEEP=1       keep the temporary folder (its path is shown)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=$(cd "${1:-${ZEFORA_BUILD_DIR:-build}}" && pwd)
zefora=$BUILD_DIR/src/main/zefora
install=$BUILD_DIR/tools/demo_install/zefora-demo-install
generate=$BUILD_DIR/tools/gen_input/zefora-gen-input
archive=$BUILD_DIR/tools/archive_dump/zefora-archive
for tool in "$zefora" "$install" "$generate" "$archive"; do
  if [ ! -x "$tool" ]; then
    echo "export_100k: $tool is missing; build zefora, zefora-demo-install, zefora-gen-input and zefora-archive" >&2
    exit 2
  fi
done
if [ ! -x /usr/bin/time ]; then
  echo "export_100k: GNU time (/usr/bin/time, Debian package time) is needed for the peak memory" >&2
  exit 2
fi
rounds=${ZEFORA_BENCH_ROUNDS:-3}

work=$(mktemp -d "${TMPDIR:-/tmp}/zefora-bench-export.XXXXXX")
if [ "${ZEFORA_BENCH_KEEP:-0}" = 1 ]; then
  echo "kept in $work"
else
  trap 'rm -rf "$work"' EXIT
fi

prefix=${ZEFORA_BENCH_PREFIX:-}
if [ -z "$prefix" ]; then
  prefix=$work/prefix
  "$install" --prefix "$prefix" --no-samples >/dev/null
  input=$("$install" --prefix "$prefix" --print input-folder)
  procedure=$("$install" --prefix "$prefix" --print procedure-folder)
  parameters=$("$install" --prefix "$prefix" --print parameter-string)
  mkdir -p "$input"
  "$generate" --agents "${ZEFORA_BENCH_AGENTS:-1000}" --payees "${ZEFORA_BENCH_PAYEES:-5000}" \
    --income "${ZEFORA_BENCH_INCOME:-100000}" --commissions 0 --seed "${ZEFORA_BENCH_SEED:-1}" --out "$input"
  echo "importing the records (not timed) ..."
  (cd "$procedure" && ZEFORA_PREFIX=$prefix PRINTER=zefora-bench "$zefora" -EMBEDDING 2>/dev/null) || true
  (cd "$procedure" && ZEFORA_PREFIX=$prefix PRINTER=zefora-bench "$zefora" "$parameters" 2>"$work/import.err") ||
    { cat "$work/import.err" >&2; exit 1; }
fi

# One timed export: "<wall seconds> <user> <system> <peak kB> <records>".
timed() {
  local name=$1
  shift
  /usr/bin/time -v -o "$work/time.txt" "$archive" --prefix "$prefix" export "$@" --output "$work/out.$name" \
    2>"$work/export.err" || { cat "$work/export.err" "$work/time.txt" >&2; exit 1; }
  local field
  field() { sed -n "s/^[[:space:]]*$1: //p" "$work/time.txt"; }
  local wall
  wall=$(field 'Elapsed (wall clock) time (h:mm:ss or m:ss)' | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  echo "$wall $(field 'User time (seconds)') $(field 'System time (seconds)') $(field 'Maximum resident set size (kbytes)') $(sed -n 's/.*: \([0-9]*\) records exported/\1/p' "$work/export.err")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-6s %-5s %9s %9s %9s %10s %8s %10s\n' round form records wall user system "peak kB" "MB out"
for round in $(seq 1 "$rounds"); do
  for form in raw csv jsonl; do
    read -r wall user system peak records < <(timed "$form" --table 26 --format "$form")
    size=$(du -m "$work/out.$form" | cut -f1)
    printf '%-6s %-5s %9s %9s %9s %10s %8s %10s\n' "$round" "$form" "$records" "$wall" "$user" "$system" "$peak" "$size"
    echo "$form $wall $peak $(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')" >>"$work/runs.txt"
  done
done

echo
# Medians, and the ratio to the raw export by wall time and by CPU time
# (user + system: steadier on a busy machine).
raw_wall=$(awk '$1 == "raw" { print $2 }' "$work/runs.txt" | median)
raw_cpu=$(awk '$1 == "raw" { print $4 }' "$work/runs.txt" | median)
for form in raw csv jsonl; do
  wall=$(awk -v f="$form" '$1 == f { print $2 }' "$work/runs.txt" | median)
  cpu=$(awk -v f="$form" '$1 == f { print $4 }' "$work/runs.txt" | median)
  peak=$(awk -v f="$form" '$1 == f { print $3 }' "$work/runs.txt" | median)
  printf 'median %-5s wall %6s s (%s x raw)  CPU %5s s (%s x raw)  peak %6s kB\n' "$form" "$wall" \
    "$(awk -v a="$wall" -v b="$raw_wall" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')" "$cpu" \
    "$(awk -v a="$cpu" -v b="$raw_cpu" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')" "$peak"
done

# Flat memory: one agent's records (a hundred or so) against all of them.
read -r wall user system peak records < <(timed agent --table 26 --format csv --agent 1)
echo "one agent  csv wall ${wall} s  peak ${peak} kB  (${records} records)"
