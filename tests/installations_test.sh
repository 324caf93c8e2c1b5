#!/usr/bin/env bash
# Installations on one PostgreSQL database, each set up with zefora-setup
# new: two made now (one under its default schema name, from its shared
# folder's name; one under --schema) and one as an installation made before
# schema names were chosen (no Schema= in its RecMan.ini). Each imports its
# own generated input and, read with zefora-archive, holds its own agents
# only; zefora-setup doctor says which schemas each uses. A further "new"
# under a schema name another installation has is refused and leaves the
# folders, the password file and the database as they were. Skips (77)
# without the test server (scripts/test-postgres.sh).
#
#   installations_test.sh SETUP_BINDIR ZEFORA ZEFORA_ARCHIVE ZEFORA_GEN_INPUT
set -euo pipefail
bindir=$1 zefora=$2 archive=$3 gen=$4

# A role whose password the server checks, a database of its own, $tmp.
source "$(dirname "$0")/checked_role.sh" zefora_inst
logs=$tmp/logs
mkdir -p "$logs"
db() { psql "$conninfo dbname=$database" -qAt -c "$1"; }

setup_new() {  # setup_new WORKSTATION SHARED [OPTION...]
  local ws=$1 shared=$2
  shift 2
  mkdir -p "$tmp/$shared"
  PGPASSFILE=$tmp/pgpass "$bindir/zefora-setup" new --prefix "$tmp/$ws" --shared "$tmp/$shared" \
    --backend postgresql --pg-host "$host" --pg-port "$port" --pg-database "$database" --pg-user "$role" \
    --pg-password-file "$tmp/password" "$@"
}
parameters=$(printf '001%s001' "$(printf 'C:\\IMPORT%-61s' '' | tr ' ' '~')")
import() {  # import WORKSTATION SHARED AGENTS
  "$gen" --quiet --seed "$3" --agents "$3" --payees 10 --income 20 --commissions 10 --out "$tmp/$1/drive_c/IMPORT"
  (cd "$tmp/$2/NARO-STD/2023/CU-2023" && PRINTER=zefora-demo ZEFORA_PREFIX=$tmp/$1 PGPASSFILE=$tmp/pgpass \
    "$zefora" "$parameters") >"$logs/$1.out" 2>"$logs/$1.err" || { echo "FAIL: the import on $1 ended with $?"; cat "$logs/$1.err"; exit 1; }
}
agents() {  # agents WORKSTATION: the agents its archives hold
  PGPASSFILE=$tmp/pgpass "$archive" dump --table 1 --prefix "$tmp/$1" --root 'S:\NARO-STD\' \
    --procedure-folder 'S:\NARO-STD\2023\CU-2023' | wc -l
}

setup_new ws-a office-a >/dev/null
setup_new ws-b office-b --schema studio_b >/dev/null
setup_new ws-old office-old >/dev/null
# As made before schema names were chosen: RecMan.ini without them, and no mark.
sed -i '/^Schema=/d; /^Installation=/d' "$tmp/office-old/NARO-STD/RecMan.ini"
db "DELETE FROM recman.installations WHERE schema = 'office_old'"

import ws-a office-a 7
import ws-b office-b 11
import ws-old office-old 5
for pair in ws-a:7 ws-b:11 ws-old:5; do
  got=$(agents "${pair%%:*}")
  [ "$got" -eq "${pair##*:}" ] || { echo "FAIL: ${pair%%:*} sees $got agents, not its own ${pair##*:}"; exit 1; }
done
schemas=$(db "SELECT string_agg(nspname, ' ' ORDER BY nspname) FROM pg_namespace WHERE nspname LIKE '%vqstudio%'")
[ "$schemas" = "office_a_vqstudio_cer_001 studio_b_vqstudio_cer_001 vqstudio_cer_001" ] ||
  { echo "FAIL: the archives' schemas are: $schemas"; exit 1; }

for pair in "ws-a:office_a_\*" "ws-b:studio_b_\*" "ws-old:the data sets' own names"; do
  PRINTER=zefora-demo PGPASSFILE=$tmp/pgpass "$bindir/zefora-setup" doctor --prefix "$tmp/${pair%%:*}" >"$logs/doctor.out" ||
    { echo "FAIL: doctor on ${pair%%:*}"; cat "$logs/doctor.out"; exit 1; }
  grep -q "^ok    archive schemas: ${pair#*:}" "$logs/doctor.out" ||
    { echo "FAIL: doctor on ${pair%%:*} does not say its schemas"; cat "$logs/doctor.out"; exit 1; }
done

# A further installation under a taken name: refused, nothing changed.
mkdir -p "$tmp/office-c"
state() {
  (cd "$tmp" && find . -path ./logs -prune -o -printf '%p %y %m %s\n' | sort && find . -path ./logs -prune -o -type f -print0 | sort -z | xargs -0 sha256sum)
  db "SELECT schema, installation, shared_folder FROM recman.installations ORDER BY schema"
  db "SELECT nspname FROM pg_namespace ORDER BY nspname"
}
state >"$logs/state.before"
for schema in office_a studio_b; do
  if setup_new ws-c office-c --schema $schema >"$logs/refused.out" 2>"$logs/refused.err"; then
    echo "FAIL: a new installation was made under the schema name $schema of another"
    exit 1
  fi
  grep -q "already holds the archives of another installation.*join --shared $tmp/office-" "$logs/refused.err" ||
    { echo "FAIL: the refusal does not say what to do:"; cat "$logs/refused.err"; exit 1; }
done
state >"$logs/state.after"
diff "$logs/state.before" "$logs/state.after" >/dev/null || { echo "FAIL: the refused set-up changed something:"; diff "$logs/state.before" "$logs/state.after"; exit 1; }
echo "three installations on one database, each with its own agents; a taken schema name refused"
