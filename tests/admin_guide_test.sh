#!/usr/bin/env bash
# Runs every `sh` block of docs/admin.md, in order, in one shell, as an
# administrator would type them:
#   - the block marked "# site settings" is replaced by this test's values: a
#     temporary home and shared folders, the test PostgreSQL server (with
#     TLS) with a role and database of its own (skipped, 77, without it);
#   - `apt-get install FILE.deb` unpacks the package into $HOME/root, whose
#     usr/bin is on PATH; `crontab -` keeps the table in $HOME/crontab;
# then checks that the TLS connection depends on the root certificate
# setting, that the cron table names the nightly script, that the nightly
# script run twice moved the input files aside once and stored each income
# line once, and that the backup holds the archives' tables.
#
#   admin_guide_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
guide=$source_dir/docs/admin.md

if [ -z "${ZEFORA_TEST_PG_CONNINFO:-}" ] || [ -z "${ZEFORA_TEST_PG_SSLROOTCERT:-}" ] || ! command -v psql >/dev/null ||
    ! command -v pg_dump >/dev/null; then
  echo "no test PostgreSQL server with TLS (source scripts/test-postgres.sh start): skipped"
  exit 77
fi
# A role whose password the server checks, its database and $tmp.
source "$source_dir/tests/checked_role.sh" zefora_guide

# The blocks, each as its own file.
mkdir -p "$tmp/blocks" "$tmp/home" "$tmp/work"
awk -v dir="$tmp/blocks" '
  /^```sh$/ { n++; file = sprintf("%s/%02d.sh", dir, n); inside = 1; next }
  /^```$/ && inside { inside = 0; close(file); next }
  inside { print > file }
' "$guide"

cat >"$tmp/prelude.sh" <<PRELUDE
set -euo pipefail
export HOME=$tmp/home
unset PGPASSFILE ZEFORA_PREFIX
export PATH=\$HOME/root/usr/bin:\$PATH
apt-get() {
  [ "\$1" = install ] || { echo "apt-get stand-in: only install" >&2; return 1; }
  dpkg-deb -x "\$2" "\$HOME/root"
}
crontab() { cat >"\$HOME/crontab"; }
PRELUDE
cat >"$tmp/site.sh" <<SITE
SHARED=$tmp/share
SHARED_TLS=$tmp/share-tls
CA_FILE=$ZEFORA_TEST_PG_SSLROOTCERT
mkdir -p "\$SHARED" "\$SHARED_TLS"
export PGHOST=$host
export PGPORT=$port
export PGDATABASE=$database PGUSER=$role
ZEFORA_DB_PASSWORD=$password
SITE

{
  cat "$tmp/prelude.sh"
  for block in "$tmp"/blocks/*.sh; do
    echo "echo '== $(basename "$block")'"
    if grep -q '^# site settings' "$block"; then cat "$tmp/site.sh"; else cat "$block"; fi
  done
  # The TLS setting is the one the connection used: with another root
  # certificate file the same check is refused.
  echo 'sed -i "s|^SslRootCert=.*|SslRootCert=$HOME/no-such-root.crt\r|" "$SHARED_TLS/NARO-STD/RecMan.ini"'
  echo 'if ZEFORA_PREFIX=~/.zefora-tls zefora-archive --root "S:\\NARO-STD\\" --procedure-folder "S:\\NARO-STD\\2023\\CU-2023" check; then echo "FAIL: connected without the root certificate"; exit 1; fi'
  # The cron table names the nightly script, and the backups hold data.
  echo 'grep -q zefora-nightly.sh ~/crontab'
  echo '[ "$(pg_restore --list ~/backup/zefora.dump | grep -c "TABLE DATA")" -gt 0 ]'
  # The nightly script, run twice, moved the files aside once and stored
  # each income line once (CU-AUT records: 970 bytes and CR LF).
  echo '[ "$(ls ~/.zefora/drive_c/IMPORT/DONE | wc -l)" -eq 1 ]'
  echo 'lines=$(( $(stat -c %s ~/.zefora/drive_c/IMPORT/DONE/*/CU-AUT) / 972 ))'
  echo 'stored=$(ZEFORA_PREFIX=~/.zefora zefora-archive --root "S:\\NARO-STD\\" --procedure-folder "S:\\NARO-STD\\2023\\CU-2023" dump --table 26 | wc -l)'
  echo '[ "$lines" -gt 0 ] && [ "$stored" -eq "$lines" ] || { echo "FAIL: $stored income records for $lines CU-AUT lines"; exit 1; }'
} >"$tmp/all.sh"

ln -s "$build" "$tmp/work/build"
(cd "$tmp/work" && bash "$tmp/all.sh")
echo "every command of docs/admin.md ran"
