#!/usr/bin/env bash
# Installs the Debian packages ZEFORA needs, by need:
#
#   scripts/setup-deps.sh          building and running the program and the demo:
#                                  compiler and build tools, the libraries' -dev
#                                  packages, the sqlite3 shell, unixODBC with the
#                                  SQLite ODBC driver (the demo's reference database),
#                                  gettext (msgfmt compiles the catalogues of po/)
#   scripts/setup-deps.sh --tests  the same, and what only the tests need: GoogleTest,
#                                  Google Benchmark, the PostgreSQL server (with psql
#                                  and pg_dump), the PostgreSQL, MariaDB and FreeTDS
#                                  ODBC drivers, file (CPack reads the programs' types
#                                  with it to compute Depends), openssl (TLS of the
#                                  test server), lintian, man-db, clang with its
#                                  sanitizer and libFuzzer runtimes (the sanitized
#                                  build and the fuzz targets), python3-jsonschema
#                                  (the run report's schema test)
#
# Idempotent: packages already present are left alone. As root it installs with
# apt-get; otherwise it names what is missing and fails. Then it registers the
# ODBC drivers present (scripts/setup-odbc.sh).
set -euo pipefail

BUILD_AND_RUN=(
  build-essential cmake ninja-build pkg-config
  libpugixml-dev libsqlite3-dev sqlite3 libpq-dev
  unixodbc odbcinst unixodbc-dev libsqliteodbc
  libcups2-dev libcli11-dev libfmt-dev
  gettext
)
TESTS_ONLY=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  postgresql
  odbc-postgresql odbc-mariadb tdsodbc
  file openssl lintian man-db
  clang libclang-rt-dev
  python3 python3-jsonschema
)
PACKAGES=("${BUILD_AND_RUN[@]}")
case "${1:-}" in
  --tests) PACKAGES+=("${TESTS_ONLY[@]}") ;;
  "") ;;
  -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "setup-deps: unknown argument: $1 (try --help)" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup-deps: these Debian packages are missing: ${missing[*]}" >&2
    echo "setup-deps: install them as root: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "setup-deps: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The ODBC drivers under the names the SQL access uses.
here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" -eq 0 ]; then
  "$here/setup-odbc.sh"
elif ! "$here/setup-odbc.sh" --check >/dev/null; then
  echo "setup-deps: the ODBC drivers are not registered; run as root: $here/setup-odbc.sh" >&2
  exit 1
fi
