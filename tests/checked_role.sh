# Sourced by the shell tests that set installations up on the test
# PostgreSQL server (scripts/test-postgres.sh): a role whose password the
# server checks (scram-sha-256, through pg_hba.conf), a database it owns,
# and a temporary folder, all removed when the script exits. Sets conninfo,
# host, port, tmp, role, database, password, and $tmp/password (the password
# in a file, as zefora-setup reads it). Exits 77 (skipped) without a server.
#
#   source checked_role.sh NAME_PREFIX
if [ -z "${ZEFORA_TEST_PG_CONNINFO:-}" ] || ! command -v psql >/dev/null; then
  echo "no test PostgreSQL server (source scripts/test-postgres.sh start): skipped"
  exit 77
fi
conninfo=$ZEFORA_TEST_PG_CONNINFO
host=$(sed -n 's/.*host=\([^ ]*\).*/\1/p' <<<"$conninfo")
port=$(sed -n 's/.*port=\([^ ]*\).*/\1/p' <<<"$conninfo")

tmp=$(mktemp -d)
role=${1}_$$
database=${1}_$$
cleanup() {
  psql "$conninfo" -q -c "DROP DATABASE IF EXISTS $database WITH (FORCE)" -c "DROP ROLE IF EXISTS $role" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT

password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
psql "$conninfo" -q -v ON_ERROR_STOP=1 -c "CREATE ROLE $role LOGIN PASSWORD '$password'" \
  -c "CREATE DATABASE $database OWNER $role" >/dev/null
hba=$ZEFORA_TEST_PG_DIR/data/pg_hba.conf
{ echo "host all $role 127.0.0.1/32 scram-sha-256"; cat "$hba"; } >"$tmp/hba" && cat "$tmp/hba" >"$hba"
psql "$conninfo" -q -c "SELECT pg_reload_conf()" >/dev/null
printf '%s\n' "$password" >"$tmp/password"
