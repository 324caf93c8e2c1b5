#!/usr/bin/env bash
# Extracts the program's translatable texts (the calls of Tr, TrN, TrFormat,
# TrFormatN and TrNoop of platform/translate.h) from the sources into a
# gettext template:
#
#   scripts/extract-messages.sh SOURCE_DIR OUTPUT.pot
#
# The build's check target `zefora_pot` writes po/zefora.pot with it; the
# catalogue test compares po/*.po with a fresh extraction.
set -euo pipefail
src=$1
out=$2
cd "$src"
files=$(find src tools components \( -name '*.cc' -o -name '*.h' \) ! -name '*_test.cc' ! -name translate.h -print0 |
  xargs -0 grep -lE '\bTr(N|Format|FormatN|Noop)?\(' | LC_ALL=C sort)
# shellcheck disable=SC2086
xgettext --language=C++ --from-code=UTF-8 --add-comments=TRANSLATORS: --sort-by-file \
  --keyword=Tr --keyword=TrNoop --keyword=TrN:1,2 --keyword=TrFormat --keyword=TrFormatN:1,2 --keyword=Counted:2,3,3t \
  --package-name=zefora --msgid-bugs-address=zefora@example.org --omit-header \
  -o "$out" $files
