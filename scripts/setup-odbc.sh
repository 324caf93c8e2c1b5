#!/usr/bin/env bash
# Registers the ODBC drivers that ZEFORA's SQL access names in its connection
# texts, in the driver manager's odbcinst.ini (the one `odbcinst -j` shows;
# ODBCSYSINI moves it):
#
#   "PostgreSQL Unicode"             psqlodbcw.so (odbc-postgresql), with its
#                                    communication log off: the driver would
#                                    otherwise write a file in /tmp per session
#   "MySQL ODBC 5.3 Unicode Driver"  libmaodbc.so (odbc-mariadb), the name the
#                                    suite's MySQL connection text uses
#   "FreeTDS"                        libtdsodbc.so (tdsodbc), for SQL Server
#   "SQLite3"                        libsqlite3odbc.so (libsqliteodbc), for the
#                                    embedded reference database
#
# Idempotent: a driver whose entry already says what is wanted is left alone.
# An entry is (re)written whole only when it is missing or differs. Writing
# needs root (or a writable ODBCSYSINI); otherwise the script names what is
# missing and fails. Usage: scripts/setup-odbc.sh [--check]
#   --check  only report; exit 1 when something would be changed.
set -euo pipefail

check_only=0
case "${1:-}" in
  --check) check_only=1 ;;
  -h|--help)
    sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'
    exit 0 ;;
  "") ;;
  *) echo "setup-odbc: unknown argument: $1 (try --help)" >&2; exit 2 ;;
esac

if ! command -v odbcinst >/dev/null 2>&1; then
  echo "setup-odbc: odbcinst is missing (Debian package odbcinst / unixodbc)" >&2
  exit 1
fi

# Folders where Debian puts ODBC drivers.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -dumpmachine 2>/dev/null || echo x86_64-linux-gnu)
driver_dirs=("/usr/lib/$multiarch/odbc" "/usr/lib/odbc" "/usr/lib/$multiarch" "/usr/local/lib")

# Prints the driver library's name as the entry should hold it, or nothing
# when the library is not installed.
find_library() {
  local lib=$1 dir
  for dir in "${driver_dirs[@]}"; do
    if [ -e "$dir/$lib" ]; then
      # The driver manager finds bare names in the multiarch odbc folder.
      if [ "$dir" = "/usr/lib/$multiarch/odbc" ]; then echo "$lib"; else echo "$dir/$lib"; fi
      return
    fi
  done
}

changed=0
failed=0

# ensure_driver NAME REQUIRED KEY=VALUE...
# The entry NAME must hold every KEY=VALUE; REQUIRED=1 when the program
# cannot do without it (a missing optional setting only warns).
ensure_driver() {
  local name=$1 required=$2
  shift 2
  local current
  current=$(odbcinst -q -d -n "$name" 2>/dev/null || true)
  local missing=()
  local kv
  for kv in "$@"; do
    if ! grep -qxF "$kv" <<<"$current"; then missing+=("$kv"); fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return
  fi
  if [ $check_only -eq 1 ]; then
    echo "setup-odbc: driver \"$name\" needs: ${missing[*]}" >&2
    changed=1
    return
  fi
  local template
  template=$(mktemp)
  {
    echo "[$name]"
    printf '%s\n' "$@"
  } >"$template"
  if odbcinst -i -d -f "$template" >/dev/null 2>&1 && [ -z "$(missing_keys "$name" "$@")" ]; then
    echo "setup-odbc: registered driver \"$name\"" >&2
    changed=1
  elif [ "$required" = 1 ]; then
    echo "setup-odbc: cannot register driver \"$name\" (needs root): ${missing[*]}" >&2
    failed=1
  else
    echo "setup-odbc: warning: could not update driver \"$name\" (needs root): ${missing[*]}" >&2
  fi
  rm -f "$template"
}

# Prints the KEY=VALUE pairs that the entry NAME does not hold.
missing_keys() {
  local name=$1
  shift
  local current kv
  current=$(odbcinst -q -d -n "$name" 2>/dev/null || true)
  for kv in "$@"; do
    grep -qxF "$kv" <<<"$current" || echo "$kv"
  done
}

# register NAME LIBRARY SETUP_LIBRARY DESCRIPTION [EXTRA KEY=VALUE...]
register() {
  local name=$1 lib=$2 setup=$3 description=$4
  shift 4
  local path setup_path
  path=$(find_library "$lib")
  if [ -z "$path" ]; then
    echo "setup-odbc: warning: $lib is not installed; driver \"$name\" left out (scripts/setup-deps.sh installs it)" >&2
    return
  fi
  local keys=("Description=$description" "Driver=$path")
  if [ -n "$setup" ]; then
    setup_path=$(find_library "$setup")
    [ -n "$setup_path" ] && keys+=("Setup=$setup_path")
  fi
  # Registration first (required), then the extra settings (optional).
  if [ -z "$(missing_keys "$name" "Driver=$path")" ]; then
    ensure_driver "$name" 0 "${keys[@]}" "$@"
  else
    ensure_driver "$name" 1 "${keys[@]}" "$@"
  fi
}

register "PostgreSQL Unicode" psqlodbcw.so libodbcpsqlS.so "PostgreSQL ODBC driver (Unicode version)" \
  "CommLog=0" "Debug=0"
register "MySQL ODBC 5.3 Unicode Driver" libmaodbc.so "" "MariaDB Connector/ODBC under the MySQL driver name" \
  "Threading=0"
register "FreeTDS" libtdsodbc.so libtdsS.so "TDS driver (Sybase/MS SQL)"
register "SQLite3" libsqlite3odbc.so libsqlite3odbc.so "SQLite3 ODBC Driver"

if [ $failed -ne 0 ]; then exit 1; fi
if [ $check_only -eq 1 ] && [ $changed -ne 0 ]; then exit 1; fi
exit 0
