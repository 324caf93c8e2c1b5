#!/usr/bin/env bash
# Two workstations on one shared installation with its archives on the test
# PostgreSQL server, both set up with zefora-setup: the first makes the
# installation ("new", the password given through a file), the second joins
# it with nothing copied by hand. Then both import at once, each its own
# generated input (after a first run alone, which brings the procedure's
# tables in), and the shared archives hold the agents of both.
# Files that hold a secret are 0600. Skips (77) without the test server
# (scripts/test-postgres.sh).
#
#   workstations_test.sh SETUP_BINDIR ZEFORA ZEFORA_ARCHIVE ZEFORA_GEN_INPUT
set -euo pipefail
bindir=$1 zefora=$2 archive=$3 gen=$4

# A role whose password the server checks, a database of its own, $tmp.
source "$(dirname "$0")/checked_role.sh" zefora_ws

shared=$tmp/office-share
mkdir -p "$shared" "$tmp/ws1" "$tmp/ws2"

# The first workstation makes the installation.
PGPASSFILE=$tmp/ws1/pgpass "$bindir/zefora-setup" new --prefix "$tmp/ws1" --shared "$shared" \
  --backend postgresql --pg-host "$host" --pg-port "$port" --pg-database "$database" --pg-user "$role" \
  --pg-password-file "$tmp/password" >"$tmp/new.log"
# The second joins it: the code and the password come from the installation.
PGPASSFILE=$tmp/ws2/pgpass "$bindir/zefora-setup" --prefix "$tmp/ws2" join --shared "$shared" >"$tmp/join.log"
# Joining twice, or making a second installation over it, is refused.
if "$bindir/zefora-setup" new --prefix "$tmp/ws3" --shared "$shared" >/dev/null 2>&1; then
  echo "FAIL: a second installation was made over the first"
  exit 1
fi

for f in "$tmp/ws1/registry.ini" "$tmp/ws2/registry.ini" "$tmp/ws1/pgpass" "$tmp/ws2/pgpass" \
    "$shared/NARO-STD/ZeforaSecrets.ini"; do
  mode=$(stat -c %a "$f")
  [ "$mode" = 600 ] || { echo "FAIL: $f is $mode, not 600"; exit 1; }
done
if grep -rqF "$password" "$shared/NARO-STD/RecMan.ini" "$tmp/new.log" "$tmp/join.log"; then
  echo "FAIL: the password is in RecMan.ini or in the set-up's output"
  exit 1
fi
grep -q "^$host:$port:$database:$role:" "$tmp/ws2/pgpass" || { echo "FAIL: ws2's password file has no entry"; exit 1; }
code1=$(grep -i '^AccessCode=' "$tmp/ws1/registry.ini")
code2=$(grep -i '^AccessCode=' "$tmp/ws2/registry.ini")
[ -n "$code1" ] && [ "$code1" = "$code2" ] || { echo "FAIL: the workstations' access codes differ"; exit 1; }

# Each workstation's own input on its drive C.
"$gen" --quiet --seed 11 --agents 15 --payees 40 --income 150 --commissions 60 --out "$tmp/ws1/drive_c/IMPORT"
"$gen" --quiet --seed 22 --agents 25 --payees 40 --income 150 --commissions 60 --out "$tmp/ws2/drive_c/IMPORT"
parameters=$(printf '001%s001' "$(printf 'C:\\IMPORT%-61s' '' | tr ' ' '~')")
procedure=$shared/NARO-STD/2023/CU-2023

run() {  # run WORKSTATION
  (cd "$procedure" && PRINTER=zefora-demo ZEFORA_PREFIX=$tmp/$1 PGPASSFILE=$tmp/$1/pgpass "$zefora" "$parameters") \
    >"$tmp/$1.out" 2>"$tmp/$1.err"
}
# The first run on a new installation brings the procedure's tables into
# the archives and needs the installation to itself: ws1 makes it alone,
# on a set of one line a file.
mkdir -p "$tmp/first"
"$gen" --quiet --seed 33 --agents 1 --payees 1 --income 1 --commissions 1 --out "$tmp/first"
mv "$tmp/ws1/drive_c/IMPORT" "$tmp/ws1-input" && mv "$tmp/first" "$tmp/ws1/drive_c/IMPORT"
run ws1 || { echo "FAIL: the first import ended with $?"; cat "$tmp/ws1.err"; exit 1; }
rm -rf "$tmp/ws1/drive_c/IMPORT" && mv "$tmp/ws1-input" "$tmp/ws1/drive_c/IMPORT"

status1=0 status2=0
run ws1 & pid1=$!
run ws2 & pid2=$!
wait $pid1 || status1=$?
wait $pid2 || status2=$?
if [ $status1 -ne 0 ] || [ $status2 -ne 0 ]; then
  echo "FAIL: the imports ended with $status1 and $status2"
  cat "$tmp/ws1.err" "$tmp/ws2.err"
  exit 1
fi

agents=$(PGPASSFILE=$tmp/ws2/pgpass "$archive" dump --table 1 --prefix "$tmp/ws2" --root 'S:\NARO-STD\' \
  --procedure-folder 'S:\NARO-STD\2023\CU-2023' | wc -l)
if [ "$agents" -ne 41 ]; then
  echo "FAIL: the shared archives hold $agents agents, not 1 + 15 + 25"
  exit 1
fi
echo "two workstations imported at once into one shared installation ($agents agents)"
