#!/usr/bin/env bash
# The import against the storage's own speed. For each size it generates the
# input (zefora-gen-input), imports it with one run of `zefora` on a fresh
# demo installation, then inserts exactly the rows the import left into an
# empty database of the same schema (tables and indexes) as a raw bulk insert
# in one transaction, and prints both times, the ratio and the import's peak
# memory:
#   - SQLite: the import on the embedded store; the raw insert is
#     INSERT INTO ... SELECT of every table from the import's database,
#     attached (so the rows are read from a page cache, not parsed), in one
#     transaction, same journal (WAL) and synchronous setting. Compared by
#     CPU time (user + system) of the two processes, and by wall time.
#     A page copy inside SQLite: the lowest bound there is.
#     Then the same rows inserted the way an application inserts rows
#     (zefora-bench-raw-insert: one prepared INSERT a row with bound values,
#     in one transaction, into an empty copy of the schema; only the inserts
#     and the commit timed): the "row" columns and their ratios.
#   - PostgreSQL (when ZEFORA_BENCH_PG_CONNINFO or ZEFORA_TEST_PG_CONNINFO
#     names a server): the import into a fresh database; the raw insert is a
#     COPY of each table's rows (written out beforehand, binary form) into an
#     empty copy of the schema, in one transaction. Compared by wall time
#     (the server does the work of both). When the server runs on this
#     machine and its data folder can be read (the test server), the CPU
#     time its processes spent during each run is printed too ("srv CPU"):
#     the import's wall time is its own CPU, the server's CPU, and the time
#     spent waiting for a core or for each other. "ans/line": the answers the
#     record manager waited for in the whole run (ZEFORA_PG_COUNTS), over the
#     CU-AUT lines.
#
# Usage: bench/import_vs_raw.sh [BUILD_DIR] [SIZES...]
#   SIZES: income lines, default "10000 100000" (1000000 by hand: it takes a
#   while). Agents are 1% of the lines (at least 100, at most 9 999), payees
#   20% (at most 99 998: at 1 000 000 lines they are 10%).
#   ZEFORA_BENCH_STORES="sqlite postgres"   which stores (default: both,
#   PostgreSQL only with a server)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=$(cd "${1:-build}" && pwd)
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000)
zefora=$BUILD_DIR/src/main/zefora
install=$BUILD_DIR/tools/demo_install/zefora-demo-install
generate=$BUILD_DIR/tools/gen_input/zefora-gen-input
row_insert=$BUILD_DIR/bench/zefora-bench-raw-insert
for tool in "$zefora" "$install" "$generate" "$row_insert" /usr/bin/time sqlite3; do
  if [ ! -x "$tool" ] && ! command -v "$tool" >/dev/null; then
    echo "import_vs_raw: $tool is missing" >&2
    exit 2
  fi
done
pg=${ZEFORA_BENCH_PG_CONNINFO:-${ZEFORA_TEST_PG_CONNINFO:-}}
stores=${ZEFORA_BENCH_STORES:-sqlite postgres}

work=$(mktemp -d "${TMPDIR:-/tmp}/zefora-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# GNU time's figures of a finished command: wall seconds, CPU seconds, peak kB.
timed() {  # timed OUT_FILE command...
  local out=$1
  shift
  /usr/bin/time -f '%e %U %S %M' -o "$out" "$@"
}
wall_of() { awk '{print $1}' "$1"; }
cpu_of() { awk '{printf "%.2f", $2 + $3}' "$1"; }
peak_of() { awk '{print $4}' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "-" }'; }

results=()

# CPU seconds used so far by the PostgreSQL server's processes that have
# ended (its postmaster's children: a run's session ends with the run), or
# nothing when the server is not on this machine or its folder is closed.
pg_server_cpu() {
  local dir pid
  dir=$(psql "$pg" -Atc "SHOW data_directory" 2>/dev/null) || return 0
  pid=$(head -1 "$dir/postmaster.pid" 2>/dev/null) || return 0
  awk -v hz="$(getconf CLK_TCK)" '{printf "%.2f", ($14 + $15 + $16 + $17) / hz}' "/proc/$pid/stat" 2>/dev/null || true
}
server_cpu_since() {  # server_cpu_since START -> seconds, or "-"
  local now
  if [ -z "$1" ]; then echo "-"; return; fi
  sleep 0.2  # the session's process ends just after its client
  now=$(pg_server_cpu)
  if [ -z "$now" ]; then echo "-"; return; fi
  awk -v a="$now" -v b="$1" 'BEGIN { printf "%.2f", a - b }'
}

import_run() {  # import_run STORE LINES -> sets prefix, procedure, import figures
  local store=$1 lines=$2
  local agents=$((lines / 100 > 100 ? lines / 100 : 100)) payees=$((lines / 5))
  # The archives number agents with four digits and payees with five.
  agents=$((agents > 9999 ? 9999 : agents)) payees=$((payees > 99998 ? 99998 : payees))
  prefix=$work/$store-$lines/prefix
  "$install" --prefix "$prefix" --no-samples >/dev/null
  local input parameters
  input=$("$install" --prefix "$prefix" --print input-folder)
  procedure=$("$install" --prefix "$prefix" --print procedure-folder)
  parameters=$("$install" --prefix "$prefix" --print parameter-string)
  mkdir -p "$input"
  "$generate" --agents "$agents" --payees "$payees" --income "$lines" --seed 1 --out "$input" -q
  export ZEFORA_PREFIX=$prefix PRINTER=zefora-bench
  if [ "$store" = postgres ]; then
    pgdb=zefora_bench_$$_$lines
    psql "$pg" -qc "DROP DATABASE IF EXISTS $pgdb" -c "CREATE DATABASE $pgdb" >/dev/null
    local root
    root=$(dirname "$(dirname "$procedure")")
    printf '[Storage]\r\nBackend=PostgreSQL\r\n[PostgreSQL]\r\nConnInfo=%s\r\nDatabase=%s\r\n' "$pg" "$pgdb" \
      >"$root/RecMan.ini"
  fi
  (cd "$procedure" && "$zefora" -EMBEDDING 2>/dev/null) || true
  srv_start=
  if [ "$store" = postgres ]; then sleep 0.2; srv_start=$(pg_server_cpu); fi
  rm -f "$work/pg.counts"
  local counts=
  if [ "$store" = postgres ]; then counts=$work/pg.counts; fi
  if ! (cd "$procedure" && ZEFORA_PG_COUNTS=$counts timed "$work/import.time" "$zefora" "$parameters" 2>"$work/import.err"); then
    cat "$work/import.err" >&2
    echo "import_vs_raw: the import failed" >&2
    exit 1
  fi
  grep -q "$lines income records added" "$work/import.err" || { cat "$work/import.err" >&2; exit 1; }
  import_srv=-
  answers=-
  if [ "$store" = postgres ]; then
    import_srv=$(server_cpu_since "$srv_start")
    # The answers the record manager waited for (ZEFORA_PG_COUNTS), over the CU-AUT lines.
    if [ -s "$work/pg.counts" ]; then
      answers=$(awk -F'[= ]' -v n="$lines" '{a += $2} END {printf "%.2f", a / n}' "$work/pg.counts")
    fi
  fi
}

raw_sqlite() {  # the rows of the import's database inserted into an empty one
  local db=$procedure/ARCHIVI/001/vqstudio.sqlite empty=$work/raw.sqlite
  rm -f "$empty"*
  sqlite3 "$db" .schema | grep -v '^CREATE TABLE sqlite_sequence' >"$work/schema.sql"
  sqlite3 "$empty" "PRAGMA journal_mode=WAL;" ".read $work/schema.sql" >/dev/null
  {
    echo "PRAGMA synchronous=NORMAL;"
    echo "ATTACH '$db' AS src;"
    echo "BEGIN;"
    sqlite3 "$db" "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'" |
      while read -r t; do echo "INSERT INTO main.\"$t\" SELECT * FROM src.\"$t\";"; done
    echo "COMMIT;"
  } >"$work/raw.sql"
  # The source pages are read once beforehand, so that the raw insert does
  # not pay for reading them from disk.
  sqlite3 "$db" "SELECT count(*) FROM sqlite_master" >/dev/null
  cat "$db" >/dev/null
  timed "$work/raw.time" sqlite3 "$empty" ".read $work/raw.sql"
}

row_sqlite() {  # the same rows, one prepared INSERT a row -> row_wall, row_cpu
  local db=$procedure/ARCHIVI/001/vqstudio.sqlite empty=$work/rows.sqlite
  rm -f "$empty"*
  cat "$db" >/dev/null
  local rows expected
  read -r row_wall row_cpu rows < <("$row_insert" "$db" "$empty")
  rm -f "$empty"*
  # Every row of the import's database, or the figure means nothing.
  expected=$(sqlite3 "$db" "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'" |
    while read -r t; do sqlite3 "$db" "SELECT count(*) FROM \"$t\""; done | awk '{n += $1} END {print n + 0}')
  if [ "${rows:-}" != "$expected" ]; then
    echo "import_vs_raw: the row insert wrote ${rows:-no} rows of $expected" >&2
    exit 1
  fi
}

raw_postgres() {  # COPY of every table of the import's schemas into an empty copy
  local raw=${pgdb}_raw
  psql "$pg" -qc "DROP DATABASE IF EXISTS $raw" -c "CREATE DATABASE $raw" >/dev/null
  local src="$pg dbname=$pgdb" dst="$pg dbname=$raw"
  pg_dump --schema-only --no-owner "$src" | psql -q "$dst" >/dev/null
  local tables
  tables=$(psql -At "$src" -c "SELECT schemaname || '.' || tablename FROM pg_tables WHERE schemaname NOT IN ('pg_catalog', 'information_schema')")
  : >"$work/copy.sql"
  echo "BEGIN;" >>"$work/copy.sql"
  for t in $tables; do
    local f=$work/$(echo "$t" | tr . _).copy
    psql -q "$src" -c "\\copy $t TO '$f' WITH (FORMAT binary)"
    echo "\\copy $t FROM '$f' WITH (FORMAT binary)" >>"$work/copy.sql"
  done
  echo "COMMIT;" >>"$work/copy.sql"
  local start
  sleep 0.2
  start=$(pg_server_cpu)
  timed "$work/raw.time" psql -q "$dst" -f "$work/copy.sql"
  raw_srv=$(server_cpu_since "$start")
  psql "$pg" -qc "DROP DATABASE IF EXISTS $raw" -c "DROP DATABASE IF EXISTS $pgdb" >/dev/null
}

printf '%-9s %9s %9s %9s %7s %9s %9s %7s %9s %8s %9s %9s %9s %9s %9s %9s %9s\n' store lines "imp wall" "imp CPU" \
  peakMiB "raw wall" "raw CPU" "x CPU" "x wall" lines/s "imp srv" "raw srv" "row wall" "row CPU" "x rowCPU" "x rowwall" \
  "ans/line"
for lines in "${sizes[@]}"; do
  for store in $stores; do
    if [ "$store" = postgres ] && [ -z "$pg" ]; then continue; fi
    import_run "$store" "$lines"
    raw_srv=- row_wall=- row_cpu=-
    if [ "$store" = sqlite ]; then raw_sqlite; row_sqlite; else raw_postgres; fi
    iw=$(wall_of "$work/import.time") ic=$(cpu_of "$work/import.time") peak=$(($(peak_of "$work/import.time") / 1024))
    rw=$(wall_of "$work/raw.time") rc=$(cpu_of "$work/raw.time")
    xc=$([ "$store" = sqlite ] && ratio "$ic" "$rc" || echo "-")
    xrc=- xrw=-
    if [ "$row_cpu" != - ]; then xrc=$(ratio "$ic" "$row_cpu") xrw=$(ratio "$iw" "$row_wall"); fi
    printf '%-9s %9s %9s %9s %7s %9s %9s %7s %9s %8s %9s %9s %9s %9s %9s %9s %9s\n' "$store" "$lines" "$iw" "$ic" \
      "$peak" "$rw" "$rc" "$xc" "$(ratio "$iw" "$rw")" "$(awk -v n="$lines" -v w="$iw" 'BEGIN { printf "%d", n / w }')" \
      "$import_srv" "$raw_srv" "$row_wall" "$row_cpu" "$xrc" "$xrw" "$answers"
    rm -rf "$work/$store-$lines"
  done
done
