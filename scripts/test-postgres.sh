#!/usr/bin/env bash
# A private PostgreSQL server for the tests and benchmarks.
#
#   source scripts/test-postgres.sh start
#       starts a server of its own on 127.0.0.1 (a free port, a data folder in
#       $TMPDIR, trust authentication on loopback only), creates the database
#       zefora_test and exports:
#         ZEFORA_TEST_PG_CONNINFO  libpq connection string of that database
#         ZEFORA_TEST_PG_DIR       the server's folder (data, socket, log)
#         ZEFORA_TEST_PG_CHECKED_USER  a role whose password is checked
#         ZEFORA_TEST_PG_SSLROOTCERT   the certificate authority of the server's
#                                      TLS certificate (for 127.0.0.1), when
#                                      openssl is there to make one
#   eval "$(scripts/test-postgres.sh start)"
#       the same from a shell that cannot source the script.
#   scripts/test-postgres.sh stop
#       stops the server named by ZEFORA_TEST_PG_DIR and removes its folder.
#   scripts/test-postgres.sh --help
#
# As root, the server runs as the user postgres (runuser). When no PostgreSQL
# server binaries are installed, or the server does not come up, "start" says
# so and exports nothing: the tests that need PostgreSQL then skip.

_zefora_pg_usage() {
  sed -n '2,22p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
}

_zefora_pg_bindir() {
  local dir
  for dir in /usr/lib/postgresql/15/bin $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -rV); do
    if [ -x "$dir/initdb" ] && [ -x "$dir/pg_ctl" ]; then
      echo "$dir"
      return 0
    fi
  done
  command -v initdb >/dev/null 2>&1 && dirname "$(command -v initdb)" && return 0
  return 1
}

# Runs a command as the server's owner.
_zefora_pg_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# One role whose password the server does check (every other connection on
# loopback is trusted), for the tests of a refused login. Exports
# ZEFORA_TEST_PG_CHECKED_USER when it is in place.
_zefora_pg_add_checked_role() {
  local bindir=$1 dir=$2 port=$3 role=zefora_checked
  _zefora_pg_as_owner "$bindir/psql" -q -h 127.0.0.1 -p "$port" -U postgres -d zefora_test \
    -c "CREATE ROLE $role LOGIN PASSWORD '$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')'" \
    >/dev/null 2>&1 || return 0
  local hba="$dir/data/pg_hba.conf"
  { echo "host all $role 127.0.0.1/32 scram-sha-256"; cat "$hba"; } >"$hba.new" &&
    cat "$hba.new" >"$hba" && rm -f "$hba.new" || return 0
  _zefora_pg_as_owner "$bindir/pg_ctl" -D "$dir/data" reload >/dev/null 2>&1 || return 0
  export ZEFORA_TEST_PG_CHECKED_USER=$role
}

# TLS on the server: a certificate authority of the run's own signs a
# certificate for 127.0.0.1, so that clients can connect with
# sslmode=verify-full. Exports ZEFORA_TEST_PG_SSLROOTCERT when in place;
# without openssl the server stays without TLS.
_zefora_pg_add_tls() {
  local bindir=$1 dir=$2 port=$3
  command -v openssl >/dev/null 2>&1 || return 0
  (
    set -e
    cd "$dir"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=zefora test CA" \
      -keyout ca.key -out ca.crt
    openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout server.key -out server.csr
    printf 'subjectAltName=IP:127.0.0.1\n' >server.ext
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
      -extfile server.ext -out server.crt
    chmod 600 server.key
    if [ "$(id -u)" -eq 0 ]; then chown postgres: server.key server.crt; fi
  ) >/dev/null 2>&1 || return 0
  _zefora_pg_as_owner "$bindir/psql" -q -h 127.0.0.1 -p "$port" -U postgres -d zefora_test \
    -c "ALTER SYSTEM SET ssl_cert_file = '$dir/server.crt'" -c "ALTER SYSTEM SET ssl_key_file = '$dir/server.key'" \
    -c "ALTER SYSTEM SET ssl = on" -c "SELECT pg_reload_conf()" >/dev/null 2>&1 || return 0
  export ZEFORA_TEST_PG_SSLROOTCERT=$dir/ca.crt
}

_zefora_pg_port_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

_zefora_pg_start() {
  local bindir dir port attempt
  if ! bindir=$(_zefora_pg_bindir); then
    echo "test-postgres: no PostgreSQL server binaries found; PostgreSQL tests will be skipped" >&2
    return 0
  fi
  if [ "$(id -u)" -eq 0 ] && ! id postgres >/dev/null 2>&1; then
    echo "test-postgres: running as root but there is no user postgres; PostgreSQL tests will be skipped" >&2
    return 0
  fi

  dir=$(mktemp -d "${TMPDIR:-/tmp}/zefora-pg.XXXXXX") || return 0
  chmod 0755 "$dir"
  if [ "$(id -u)" -eq 0 ]; then chown postgres: "$dir"; fi

  if ! _zefora_pg_as_owner "$bindir/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 \
      --locale=C --no-sync >"$dir/initdb.log" 2>&1; then
    echo "test-postgres: initdb failed:" >&2
    tail -n 20 "$dir/initdb.log" >&2
    rm -rf "$dir"
    return 0
  fi

  for attempt in 1 2 3 4 5; do
    port=$(( 20000 + (RANDOM % 20000) ))
    _zefora_pg_port_free "$port" || continue
    if _zefora_pg_as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
        -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=100" \
        start >/dev/null 2>&1; then
      if _zefora_pg_as_owner "$bindir/createdb" -h 127.0.0.1 -p "$port" -U postgres zefora_test; then
        export ZEFORA_TEST_PG_DIR="$dir"
        export ZEFORA_TEST_PG_CONNINFO="host=127.0.0.1 port=$port dbname=zefora_test user=postgres"
        _zefora_pg_add_checked_role "$bindir" "$dir" "$port"
        _zefora_pg_add_tls "$bindir" "$dir" "$port"
        echo "test-postgres: server on 127.0.0.1:$port, database zefora_test ($dir)" >&2
        return 0
      fi
      _zefora_pg_as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1
    fi
  done
  echo "test-postgres: the server did not start; PostgreSQL tests will be skipped" >&2
  tail -n 20 "$dir/server.log" >&2 2>/dev/null
  rm -rf "$dir"
  return 0
}

_zefora_pg_stop() {
  local dir="${ZEFORA_TEST_PG_DIR:-}" bindir
  if [ -z "$dir" ] || [ ! -d "$dir" ]; then
    return 0
  fi
  case "$dir" in
    "${TMPDIR:-/tmp}"/zefora-pg.*) ;;
    *) echo "test-postgres: $dir is not a folder made by this script; left alone" >&2; return 1 ;;
  esac
  if bindir=$(_zefora_pg_bindir) && [ -f "$dir/data/postmaster.pid" ]; then
    _zefora_pg_as_owner "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 ||
      _zefora_pg_as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1
  fi
  rm -rf "$dir"
  unset ZEFORA_TEST_PG_DIR ZEFORA_TEST_PG_CONNINFO ZEFORA_TEST_PG_CHECKED_USER ZEFORA_TEST_PG_SSLROOTCERT
  return 0
}

_zefora_pg_main() {
  case "${1:-}" in
    start) _zefora_pg_start ;;
    stop) _zefora_pg_stop ;;
    -h|--help|help) _zefora_pg_usage ;;
    *) _zefora_pg_usage >&2; return 2 ;;
  esac
}

if [ "${BASH_SOURCE[0]}" != "$0" ]; then
  _zefora_pg_main "$@"
else
  # Run as a command, "start" cannot export into the caller: it prints the
  # settings instead, for eval "$(scripts/test-postgres.sh start)".
  _zefora_pg_main "$@" || exit $?
  if [ "${1:-}" = start ] && [ -n "${ZEFORA_TEST_PG_DIR:-}" ]; then
    printf 'export ZEFORA_TEST_PG_DIR=%q\nexport ZEFORA_TEST_PG_CONNINFO=%q\n' \
      "$ZEFORA_TEST_PG_DIR" "$ZEFORA_TEST_PG_CONNINFO"
    if [ -n "${ZEFORA_TEST_PG_CHECKED_USER:-}" ]; then
      printf 'export ZEFORA_TEST_PG_CHECKED_USER=%q\n' "$ZEFORA_TEST_PG_CHECKED_USER"
    fi
    if [ -n "${ZEFORA_TEST_PG_SSLROOTCERT:-}" ]; then
      printf 'export ZEFORA_TEST_PG_SSLROOTCERT=%q\n' "$ZEFORA_TEST_PG_SSLROOTCERT"
    fi
  fi
fi
