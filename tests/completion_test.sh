#!/usr/bin/env bash
# The bash completion of packaging/bash-completion: registered for every
# installed program, and offering what each program's --help names (its
# subcommands, its options, the values of --format and the like; nothing for
# a name to make up).
#
#   completion_test.sh COMPLETION_FILE PROGRAM...
set -uo pipefail
# shellcheck source=/dev/null
source "$1"
shift
failed=0

# What the completion offers for the words "$@" (the last is the one being
# completed), one a line, sorted.
offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _zefora_complete
  printf '%s\n' "${COMPREPLY[@]}" | sort -u
}

declare -A path_of
for program in "$@"; do
  name=$(basename "$program")
  path_of[$name]=$program
  if ! complete -p "$name" 2>/dev/null | grep -q -- '-F _zefora_complete'; then
    echo "FAIL: no completion for $name"
    failed=1
  fi
  # Every long option of the program's own --help is offered after "--".
  expected=$("$program" --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
  got=$(offered "$program" --)
  if [ "$expected" != "$got" ]; then
    echo "FAIL: $name -- offers other options than its --help:"
    diff <(echo "$expected") <(echo "$got")
    failed=1
  fi
done

# Table: program, the words typed (the last one being completed), and what
# must be among the answers (blank-separated).
check() {
  local program=${path_of[$1]:-}
  shift
  local want=${!#}
  local words=("${@:1:$#-1}")
  [ -n "$program" ] || { echo "FAIL: no program for the case ${words[*]}"; failed=1; return; }
  local got
  got=$(offered "$program" "${words[@]}")
  for w in $want; do
    if ! grep -qx -- "$w" <<<"$got"; then
      echo "FAIL: ${words[*]}<TAB>: '$w' not offered (offered: $(echo $got))"
      failed=1
    fi
  done
}
check zefora-archive "" "dump export agent check runs rejects"
check zefora-archive rejects --re "--remove-older-than"
check zefora-archive export --header "" "codes numbers descriptions"
check zefora-archive export --de "--delimiter --decimal-comma"
check zefora-archive dump --format "" "text hexline hex"
check zefora-archive --prefix /tmp export --format "" "raw csv jsonl"
check zefora-archive export --format c "csv"
check zefora-archive dump --ta "--table"
check zefora-archive --pr "--procedure --procedure-folder --prefix"
check zefora --us "--user"
check zefora --user 1 --in "--input"
check zefora-setup new --backend "" "sqlite postgresql"
check zefora-setup new --sch "--schema"
# A schema name is made up, not a file: nothing is offered.
got=$(offered "${path_of[zefora-setup]}" new --schema "")
[ -z "$got" ] || { echo "FAIL: zefora-setup new --schema <TAB> offers: $(echo $got)"; failed=1; }
check zefora-users "" "user program attr"
check zefora-gen-input --ag "--agents"
exit $failed
