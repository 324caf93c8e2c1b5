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
#     spent waiting for a core or for each other.
#
# Usage: bench/import_vs_raw.sh [BUILD_DIR] [SIZES...]
#   SIZES: income lines, default "10000 100000" (1000000 by hand: it takes a
#   while). Agents are 1% of the lines (at least 100, at most 9 999), payees
#   20% (at most 99 998: at 1 000 000 lines they are 10%).
#   ZEFORA_BENCH_STORES="sqlite postgres"   which stores (default: both,
#   PostgreSQL only with a server)
#   ZEFORA_BENCH_LOAD=idle|busy|both   the machine state while timing (default
#   idle): "busy" keeps the other core busy with a `nice -n 19` loop pinned
#   to it (taskset), "both" measures each size and store in both states.
#   ZEFORA_BENCH_TRACE_LINES=2000   PostgreSQL: the CU-AUT lines of the run
#   whose answers are counted under strace (0: not counted).
#
# The import is run once per input file (CU-ANA, PERC-ANA, CU-AUT, each alone
# in the input folder, in that order; the generator's few CU-PRO lines are
# left out), and once with no file, whose CPU time is the run's fixed cost
# ("start"). The whole-import columns are the sums of the three runs. Each
# file's lines are then compared, by CPU time a line (the run's CPU time less
# the fixed cost), with the necessary-work peer (zefora-bench-necessary-work-
# sqlite or -postgres: what any correct importer of the same lines must do,
# on the same schema, keys checked equal to the import's); see bench/README.md.
# On SQLite the new agents and payees are also compared with the peer that
# takes their lock files as well ("peer+lock files"): what is the import's
# own and what is the file system's.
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
peer_sqlite=$BUILD_DIR/bench/zefora-bench-necessary-work-sqlite
peer_postgres=$BUILD_DIR/bench/zefora-bench-necessary-work-postgres
for tool in "$zefora" "$install" "$generate" "$row_insert" "$peer_sqlite" "$peer_postgres" /usr/bin/time sqlite3 python3; do
  if [ ! -x "$tool" ] && ! command -v "$tool" >/dev/null; then
    echo "import_vs_raw: $tool is missing" >&2
    exit 2
  fi
done
pg=${ZEFORA_BENCH_PG_CONNINFO:-${ZEFORA_TEST_PG_CONNINFO:-}}
stores=${ZEFORA_BENCH_STORES:-sqlite postgres}
load=${ZEFORA_BENCH_LOAD:-idle}
trace_lines=${ZEFORA_BENCH_TRACE_LINES:-2000}
case $load in idle) loads=(idle) ;; busy) loads=(busy) ;; both) loads=(idle busy) ;;
  *) echo "import_vs_raw: ZEFORA_BENCH_LOAD is idle, busy or both" >&2; exit 2 ;; esac

work=$(mktemp -d "${TMPDIR:-/tmp}/zefora-bench.XXXXXX")
busy_pid=
stop_busy() { if [ -n "$busy_pid" ]; then kill "$busy_pid" 2>/dev/null || true; wait "$busy_pid" 2>/dev/null || true; busy_pid=; fi; }
trap 'stop_busy; rm -rf "$work"' EXIT
# The other core kept busy at the lowest priority while timing.
start_busy() {
  local cores
  cores=$(nproc)
  taskset -c $((cores - 1)) nice -n 19 sh -c 'while :; do :; done' &
  busy_pid=$!
}

# A command's wall seconds, CPU seconds (user + system, to the microsecond)
# and peak resident kB, written to OUT_FILE like GNU time's "%e %U+%S %M".
measured() {  # measured OUT_FILE command...
  python3 -c '
import os, sys, time
out, argv = sys.argv[1], sys.argv[2:]
start = time.monotonic()
pid = os.fork()
if pid == 0:
    os.execvp(argv[0], argv)
_, status, ru = os.wait4(pid, 0)
with open(out, "w") as f:
    f.write("%.3f %.4f 0 %d\n" % (time.monotonic() - start, ru.ru_utime + ru.ru_stime, ru.ru_maxrss))
sys.exit(os.waitstatus_to_exitcode(status))
' "$@"
}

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

# CPU seconds used so far by all the PostgreSQL server's processes: the
# postmaster, its children that have ended and those that run (background
# writers included), or nothing when the server is not on this machine or
# its folder is closed.
pg_server_cpu() {
  local dir pid
  dir=$(psql "$pg" -Atc "SHOW data_directory" 2>/dev/null) || return 0
  pid=$(head -1 "$dir/postmaster.pid" 2>/dev/null) || return 0
  [ -r "/proc/$pid/stat" ] || return 0
  # Only the server's own entries of /proc: cat skips one that ends
  # meanwhile (its time then goes to the postmaster's count of ended ones).
  local files=/proc/$pid/stat child
  for child in $(pgrep -P "$pid"); do files="$files /proc/$child/stat"; done
  # shellcheck disable=SC2086
  cat $files 2>/dev/null | awk -v pm="$pid" -v hz="$(getconf CLK_TCK)" '
    { me = $1; line = $0; sub(/^.*\) /, "", line); split(line, f, " ")
      # f[1] is field 3 (state): field k is f[k - 2]
      if (me == pm) t += f[12] + f[13] + f[14] + f[15]; else if (f[2] == pm) t += f[12] + f[13] }
    END { printf "%.3f", t / hz }'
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
    psql "$pg" -qc "SET client_min_messages = warning" -c "DROP DATABASE IF EXISTS $pgdb" -c "CREATE DATABASE $pgdb" >/dev/null
    local root
    root=$(dirname "$(dirname "$procedure")")
    printf '[Storage]\r\nBackend=PostgreSQL\r\n[PostgreSQL]\r\nConnInfo=%s\r\nDatabase=%s\r\n' "$pg" "$pgdb" \
      >"$root/RecMan.ini"
  fi
  (cd "$procedure" && "$zefora" -EMBEDDING 2>/dev/null) || true
  # Each file alone, after a run with none (the fixed cost of a run).
  inputs=$work/$store-$lines/inputs
  mkdir -p "$inputs"
  mv "$input"/* "$inputs"/
  import_file "$store" none "$input" || true
  start_cpu=$(field "$work/none.time" 2)
  local f
  for f in CU-ANA PERC-ANA CU-AUT; do
    cp "$inputs/$f" "$input/"
    if ! import_file "$store" "$f" "$input"; then
      cat "$work/$f.err" >&2
      echo "import_vs_raw: the import of $f failed" >&2
      exit 1
    fi
    rm -f "$input/$f"
  done
  grep -q "$lines income records added" "$work/CU-AUT.err" || { cat "$work/CU-AUT.err" >&2; exit 1; }
  # The whole import: the three runs together.
  cat "$work/CU-ANA.time" "$work/PERC-ANA.time" "$work/CU-AUT.time" |
    awk '{w += $1; c += $2; if ($4 > m) m = $4} END {printf "%.2f %.3f 0 %d\n", w, c, m}' >"$work/import.time"
  import_srv=-
  if [ "$store" = postgres ]; then
    import_srv=$(awk '{s += $1} END {printf "%.2f", s}' "$work/CU-ANA.srv" "$work/PERC-ANA.srv" "$work/CU-AUT.srv")
  fi
}

# One run of the import on what the input folder holds; NAME.time (wall,
# CPU, peak), NAME.err (its summary) and, on PostgreSQL, NAME.srv (the
# server's CPU seconds during the run).
import_file() {  # import_file STORE NAME INPUT_FOLDER
  local store=$1 name=$2 srv_start= status=0
  if [ "$store" = postgres ]; then sleep 0.2; srv_start=$(pg_server_cpu); fi
  # On PostgreSQL the record manager counts the answers it waited for (ZEFORA_PG_COUNTS).
  local counts=
  if [ "$store" = postgres ]; then counts=$work/$name.counts; rm -f "$counts"; fi
  (cd "$procedure" && ZEFORA_PG_COUNTS=$counts measured "$work/$name.time" "$zefora" "$parameters" 2>"$work/$name.err") || status=$?
  if [ "$store" = postgres ]; then server_cpu_since "$srv_start" >"$work/$name.srv"; fi
  return $status
}

# The necessary-work peer on the schema the import left: its phases' CPU
# (and, on PostgreSQL, server CPU) in peer.out; stops the script when its
# keys differ from the import's.
peer_run() {  # peer_run STORE
  rm -f "$work/peer-locks.out"
  local store=$1 status=0
  if [ "$store" = sqlite ]; then
    local empty=$work/peer.sqlite
    rm -f "$empty"*
    "$peer_sqlite" "$procedure/ARCHIVI/001/vqstudio.sqlite" "$inputs" "$empty" >"$work/peer.out" || status=$?
    rm -f "$empty"*
    # Again with the lock files of new agents and payees, in the installation's
    # lock folder under the import's names (program CER<year>, archive 001).
    local root year
    root=$(dirname "$(dirname "$procedure")") year=$(basename "$(dirname "$procedure")")
    mkdir -p "$root/Utenti/Lock"
    [ $status -ne 0 ] || "$peer_sqlite" --lock-files "$root/Utenti/Lock/CER$year-001-" \
      "$procedure/ARCHIVI/001/vqstudio.sqlite" "$inputs" "$empty" >"$work/peer-locks.out" || status=$?
    rm -f "$empty"*
    if [ $status -eq 0 ] && ! grep -q '^keys equal' "$work/peer-locks.out"; then cat "$work/peer-locks.out" >&2; status=3; fi
  else
    local peerdb=${pgdb}_peer schema
    schema=$(psql -At "$pg dbname=$pgdb" -c "SELECT schemaname FROM pg_tables WHERE tablename LIKE 'f%_certif_dat' LIMIT 1")
    psql "$pg" -qc "SET client_min_messages = warning" -c "DROP DATABASE IF EXISTS $peerdb" -c "CREATE DATABASE $peerdb" >/dev/null
    pg_dump --schema-only --no-owner -n "$schema" "$pg dbname=$pgdb" | psql -q "$pg dbname=$peerdb" >/dev/null
    "$peer_postgres" "$pg dbname=$peerdb" "$schema" "$inputs" "$pg dbname=$pgdb" >"$work/peer.out" || status=$?
    psql "$pg" -qc "SET client_min_messages = warning" -c "DROP DATABASE IF EXISTS $peerdb" >/dev/null
  fi
  if [ $status -ne 0 ] || ! grep -q '^keys equal' "$work/peer.out"; then
    cat "$work/peer.out" >&2
    echo "import_vs_raw: the necessary-work peer failed or its keys differ from the import's" >&2
    exit 1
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
  psql "$pg" -qc "SET client_min_messages = warning" -c "DROP DATABASE IF EXISTS $raw" -c "CREATE DATABASE $raw" >/dev/null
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
  psql "$pg" -qc "SET client_min_messages = warning" -c "DROP DATABASE IF EXISTS $raw" -c "DROP DATABASE IF EXISTS $pgdb" >/dev/null
}

# Successful recvfrom calls of a traced command (strace -f -c summary).
recvs_of() { awk '$NF == "recvfrom" { print $4 - (NF == 6 ? $5 : 0); found = 1 } END { if (!found) print 0 }' "$1"; }

# PostgreSQL: the answers a CU-AUT line waits for, counted from outside: the
# import's successful recvfrom calls under strace, with TRACE_LINES CU-AUT
# lines less a run with no file, over the recvfrom calls one round trip
# costs (psql sending 200 "SELECT 1" one by one, less psql sending one).
pg_answers() {  # pg_answers -> prints answers a line, or "-"
  [ "$trace_lines" -gt 0 ] && command -v strace >/dev/null || { echo "-"; return; }
  local t=$work/trace prefix=$work/trace/prefix
  mkdir -p "$t"
  "$install" --prefix "$prefix" --no-samples >/dev/null
  local input procedure parameters db=zefora_bench_$$_trace
  input=$("$install" --prefix "$prefix" --print input-folder)
  procedure=$("$install" --prefix "$prefix" --print procedure-folder)
  parameters=$("$install" --prefix "$prefix" --print parameter-string)
  mkdir -p "$input"
  "$generate" --agents 100 --payees $((trace_lines / 5)) --income "$trace_lines" --seed 1 --out "$t/in" -q
  psql "$pg" -qc "SET client_min_messages = warning" -c "DROP DATABASE IF EXISTS $db" -c "CREATE DATABASE $db" >/dev/null
  printf '[Storage]\r\nBackend=PostgreSQL\r\n[PostgreSQL]\r\nConnInfo=%s\r\nDatabase=%s\r\n' "$pg" "$db" \
    >"$(dirname "$(dirname "$procedure")")/RecMan.ini"
  (
    export ZEFORA_PREFIX=$prefix PRINTER=zefora-bench
    cd "$procedure"
    "$zefora" -EMBEDDING 2>/dev/null || true
    cp "$t/in/CU-ANA" "$t/in/PERC-ANA" "$input/" && "$zefora" "$parameters" 2>/dev/null && rm -f "$input"/*
    strace -f -c -o "$t/none.strace" "$zefora" "$parameters" 2>/dev/null || true
    cp "$t/in/CU-AUT" "$input/" && strace -f -c -o "$t/aut.strace" "$zefora" "$parameters" 2>/dev/null
  ) || { echo "-"; return; }
  local i
  for i in $(seq 200); do echo "SELECT 1;"; done >"$t/200.sql"
  echo "SELECT 1;" >"$t/1.sql"
  strace -f -c -o "$t/200.strace" psql -q "$pg" -f "$t/200.sql" >/dev/null
  strace -f -c -o "$t/1.strace" psql -q "$pg" -f "$t/1.sql" >/dev/null
  psql "$pg" -qc "SET client_min_messages = warning" -c "DROP DATABASE IF EXISTS $db" >/dev/null
  awk -v a="$(recvs_of "$t/aut.strace")" -v n="$(recvs_of "$t/none.strace")" -v k="$(recvs_of "$t/200.strace")" \
    -v k1="$(recvs_of "$t/1.strace")" -v lines="$trace_lines" \
    'BEGIN { per = (k - k1) / 199; if (per > 0) printf "%.2f (%.2f recvfrom a round trip)", (a - n) / per / lines, per; else print "-" }'
  rm -rf "$t"
}

# µs of CPU a line: (SECONDS - START) / LINES.
per_line() { awk -v s="$1" -v z="${2:-0}" -v n="$3" 'BEGIN { if (n > 0) printf "%.1f", (s - z) * 1e6 / n; else print "-" }'; }
field() { awk -v k="$2" '{print $k}' "$1"; }

# The import's files against the peer's phases, one line each.
print_against_peer() {  # print_against_peer STORE STATE
  local store=$1 state=$2 f phase lines imp_cpu peer_cpu imp peer
  for f in CU-ANA PERC-ANA CU-AUT; do
    case $f in CU-ANA) phase=agents ;; PERC-ANA) phase=payees ;; CU-AUT) phase=income ;; esac
    read -r _ _ lines peer_cpu peer_wall peer_srv < <(grep "^phase $phase " "$work/peer.out")
    imp_cpu=$(field "$work/$f.time" 2)
    imp=$(per_line "$imp_cpu" "$start_cpu" "$lines") peer=$(per_line "$peer_cpu" 0 "$lines")
    printf '  %-8s %-4s %-8s %8s lines  import %7s us/line  peer %7s us/line  x %5s' "$store" "$state" "$f" \
      "$lines" "$imp" "$peer" "$(ratio "$imp" "$peer")"
    # New agents and payees: also against the peer that takes their lock files.
    if [ "$store" = sqlite ] && [ "$f" != CU-AUT ] && [ -s "$work/peer-locks.out" ]; then
      local locked
      locked=$(per_line "$(grep "^phase $phase " "$work/peer-locks.out" | awk '{print $4}')" 0 "$lines")
      printf '  peer+lock files %7s us/line  x %5s' "$locked" "$(ratio "$imp" "$locked")"
    fi
    if [ "$store" = postgres ]; then
      local isrv psrv iw
      isrv=$(cat "$work/$f.srv") psrv=${peer_srv:--1}
      if [ "$isrv" = - ]; then isrv=-; else isrv=$(per_line "$isrv" 0 "$lines"); fi
      if [ "${psrv#-}" != "$psrv" ]; then psrv=-; else psrv=$(per_line "$psrv" 0 "$lines"); fi
      iw=$(field "$work/$f.time" 1)
      printf '  srv %7s / %7s us/line  client+srv x %5s  lines/s %6s / %6s' "$isrv" "$psrv" \
        "$(ratio "$(awk -v a="$imp" -v b="$isrv" 'BEGIN {print a + b}')" "$(awk -v a="$peer" -v b="$psrv" 'BEGIN {print a + b}')")" \
        "$(awk -v n="$lines" -v w="$iw" 'BEGIN { if (w > 0) printf "%d", n / w; else print "-" }')" \
        "$(awk -v n="$lines" -v w="$peer_wall" 'BEGIN { if (w > 0) printf "%d", n / w; else print "-" }')"
    fi
    if [ "$store" = postgres ] && [ "$f" = CU-AUT ] && [ -s "$work/CU-AUT.counts" ]; then
      # Answers waited for, less those of the run with no input file.
      printf '  ans/line %s' "$(awk -F'[= ]' -v n="$lines" 'FNR == NR {z += $2; next} {a += $2} END {printf "%.2f", (a - z) / n}' \
        <(cat "$work/none.counts" 2>/dev/null) "$work/CU-AUT.counts")"
    fi
    echo
  done
  if [ "$store" = postgres ] && [ "$state" = "${loads[-1]}" ] && [ -z "${answers_done:-}" ]; then
    answers_done=1
    echo "  postgres answers waited for a CU-AUT line ($trace_lines lines, strace): $(pg_answers)"
  fi
}

echo "load: ${loads[*]} (load average $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores); start = CPU of a run with no input file"
printf '%-9s %9s %9s %9s %7s %9s %9s %7s %9s %8s %9s %9s %9s %9s %9s %9s %6s\n' store lines "imp wall" "imp CPU" \
  peakMiB "raw wall" "raw CPU" "x CPU" "x wall" lines/s "imp srv" "raw srv" "row wall" "row CPU" "x rowCPU" "x rowwall" start
for lines in "${sizes[@]}"; do
  for store in $stores; do
    if [ "$store" = postgres ] && [ -z "$pg" ]; then continue; fi
    for state in "${loads[@]}"; do
      if [ "$state" = busy ]; then start_busy; fi
      import_run "$store" "$lines"
      peer_run "$store"
      raw_srv=- row_wall=- row_cpu=-
      if [ "$store" = sqlite ]; then raw_sqlite; row_sqlite; else raw_postgres; fi
      stop_busy
      iw=$(wall_of "$work/import.time") ic=$(cpu_of "$work/import.time") peak=$(($(peak_of "$work/import.time") / 1024))
      rw=$(wall_of "$work/raw.time") rc=$(cpu_of "$work/raw.time")
      xc=$([ "$store" = sqlite ] && ratio "$ic" "$rc" || echo "-")
      xrc=- xrw=-
      if [ "$row_cpu" != - ]; then xrc=$(ratio "$ic" "$row_cpu") xrw=$(ratio "$iw" "$row_wall"); fi
      printf '%-9s %9s %9s %9s %7s %9s %9s %7s %9s %8s %9s %9s %9s %9s %9s %9s %6s\n' "$store" "$lines" "$iw" "$ic" \
        "$peak" "$rw" "$rc" "$xc" "$(ratio "$iw" "$rw")" "$(awk -v n="$lines" -v w="$iw" 'BEGIN { printf "%d", n / w }')" \
        "$import_srv" "$raw_srv" "$row_wall" "$row_cpu" "$xrc" "$xrw" "$start_cpu"
      print_against_peer "$store" "$state"
      rm -rf "$work/$store-$lines"
    done
  done
done
