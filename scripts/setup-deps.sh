#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running ZEFORA need.
# Idempotent: packages already present are left alone. As root it installs with
# apt-get; otherwise it names what is missing and fails.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libpugixml-dev libsqlite3-dev sqlite3 libpq-dev
  unixodbc odbcinst unixodbc-dev odbc-postgresql odbc-mariadb tdsodbc libsqliteodbc
  libcups2-dev libcli11-dev libfmt-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  postgresql
  python3 python3-jsonschema
)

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
