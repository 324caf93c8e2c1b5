#!/usr/bin/env bash
# Runs the demo from an installed tree's programs: installs the demo into a
# prefix with that tree's zefora-demo-install, imports the samples with its
# zefora and lists the archives with its zefora-demo-show. Ends with the
# first failing step's status.
#
#   run_demo.sh BINDIR DEMO_PREFIX
set -euo pipefail
bindir=$1
prefix=$2

"$bindir/zefora-demo-install" --prefix "$prefix" >/dev/null
procedure=$("$bindir/zefora-demo-install" --prefix "$prefix" --print procedure-folder)
parameters=$("$bindir/zefora-demo-install" --prefix "$prefix" --print parameter-string)
(cd "$procedure" && PRINTER=${PRINTER:-zefora-demo} ZEFORA_PREFIX=$prefix "$bindir/zefora" "$parameters" 2>"$prefix/import.log") || {
  status=$?
  echo "run_demo: the import ended with status $status:" >&2
  cat "$prefix/import.log" >&2
  exit "$status"
}
"$bindir/zefora-demo-show" --prefix "$prefix" >"$prefix/show.txt"
# The samples' agents are in the archives.
if ! grep -Eq '^[1-9][0-9]* withholding agents' "$prefix/show.txt"; then
  echo "run_demo: the archives hold no agent after the import:" >&2
  cat "$prefix/show.txt" >&2
  exit 1
fi
