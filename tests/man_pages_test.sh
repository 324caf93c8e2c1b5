#!/usr/bin/env bash
# Each program's manual page renders without a warning, and names the same
# long options as the program's --help (with the --help of each of its
# subcommands, at any depth) and every exit status that --help names; each program answers --version, and a usage
# error with status 2 and its own name on standard error.
#
#   man_pages_test.sh MANDIR PROGRAM...
set -uo pipefail
mandir=$1
shift
failed=0
mandir_err=$(mktemp)
trap 'rm -f "$mandir_err"' EXIT

# The long options a text names, one a line, sorted.
long_options() {
  grep -oE '(^|[^A-Za-z0-9-])--[a-z][a-z0-9-]*' | sed 's/^[^-]*//' | sort -u
}

# The --help text of a program and of its subcommands (CLI11 lists them
# under "Subcommands:").
all_help() {
  local help sub
  help=$("$@" --help) || { echo "FAIL: $* --help ends with status $?" >&2; return 1; }
  printf '%s\n' "$help"
  for sub in $(printf '%s\n' "$help" | sed -n '/^Subcommands:/,/^$/p' | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p'); do
    all_help "$@" "$sub" || return 1
  done
}

for program in "$@"; do
  name=$(basename "$program")
  page=$mandir/$name.1
  if [ ! -f "$page" ]; then
    echo "FAIL: $name has no manual page $page"
    failed=1
    continue
  fi
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  rendered=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
  if [ -n "$warnings" ] || ! grep -q '^NAME' <<<"$rendered"; then
    echo "FAIL: $page does not render cleanly: $warnings"
    failed=1
  fi
  help=$(all_help "$program") || { failed=1; continue; }
  from_help=$(long_options <<<"$help")
  from_page=$(sed 's/\\-/-/g' "$page" | long_options)
  if [ "$from_help" != "$from_page" ]; then
    echo "FAIL: $name: --help and $page name different options"
    diff <(echo "$from_help") <(echo "$from_page") | sed 's/^</  only in --help:/; s/^>/  only in the page:/' | grep only
    failed=1
  fi
  # The exit statuses: the page has the section, and it names 0 and 2 (every
  # program's) and every status that the program's --help names.
  statuses=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' "$page" | sed '1d;$d' | sed 's/\\-/-/g')
  if [ -z "$statuses" ]; then
    echo "FAIL: $page has no EXIT STATUS section"
    failed=1
  fi
  from_help=$(printf '%s\n' "$help" | sed -n '/[Ee]xit status/,/^$/p' | tr -cs '0-9A-Za-z-' '\n' |
    grep -xE '[0-9]{1,3}' | sort -un)
  for status in 0 2 $from_help; do
    if ! grep -qE "(^|[^0-9])$status([^0-9]|$)" <<<"$statuses"; then
      echo "FAIL: $name: the EXIT STATUS section of $page does not name status $status"
      failed=1
    fi
  done
  version=$("$program" --version) && [ -n "$version" ] || { echo "FAIL: $name --version"; failed=1; }
  # A usage error: status 2, the tool names itself, nothing on standard output.
  status=0
  out=$("$program" --no-such-option 2>"$mandir_err") || status=$?
  if [ $status -ne 2 ] || [ -n "$out" ] || ! grep -q "^$name: " "$mandir_err"; then
    echo "FAIL: $name --no-such-option: status $status, stderr: $(cat "$mandir_err")"
    failed=1
  fi
done
exit $failed
