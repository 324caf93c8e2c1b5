#!/usr/bin/env bash
# The catalogues of po/ against the sources: each LANG.po passes msgfmt
# --check, holds every text the sources mark (none untranslated or fuzzy)
# and no text they no longer hold, and keeps the "{...}" placeholders of
# each text (a translation that loses or adds one would make the program
# fall back to English at run time); po/zefora.pot is the extraction of
# today's sources.
#
#   catalogue_test.sh SOURCE_DIR
set -uo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

if ! "$src/scripts/extract-messages.sh" "$src" "$work/fresh.pot"; then
  echo "FAIL: the texts cannot be extracted from the sources"
  exit 1
fi
# The texts of a catalogue, without comments (locations move with every edit).
texts() { msgcat --no-location --no-wrap --sort-output "$1" | grep -v '^#'; }
if [ "$(texts "$work/fresh.pot")" != "$(texts "$src/po/zefora.pot")" ]; then
  echo "FAIL: po/zefora.pot is not the extraction of the sources (cmake --build build --target zefora_pot)"
  diff <(texts "$src/po/zefora.pot") <(texts "$work/fresh.pot") | head -20
  failed=1
fi

for po in "$src"/po/*.po; do
  lang=$(basename "$po" .po)
  if ! msgfmt --check -o /dev/null "$po"; then
    echo "FAIL: $lang.po does not pass msgfmt --check"
    failed=1
  fi
  msgmerge --quiet --no-fuzzy-matching --no-wrap -o "$work/$lang.po" "$po" "$work/fresh.pot"
  stale=$(msgattrib --only-obsolete --no-wrap "$work/$lang.po" | grep '^#~ msgid')
  if [ -n "$stale" ]; then
    echo "FAIL: $lang.po holds texts the sources no longer hold:"
    echo "$stale"
    failed=1
  fi
  missing=$(msgattrib --no-obsolete --untranslated --no-wrap "$work/$lang.po" | grep '^msgid "..*"')
  fuzzy=$(msgattrib --no-obsolete --only-fuzzy --no-wrap "$work/$lang.po" | grep '^msgid "..*"')
  if [ -n "$missing$fuzzy" ]; then
    echo "FAIL: $lang.po does not translate these texts (or only as fuzzy):"
    echo "$missing$fuzzy"
    failed=1
  fi
  if ! python3 - "$po" <<'PY'; then
import re, sys
# Each entry's msgid (and msgid_plural) against its msgstr forms: the same
# placeholders, in the same number.
def unquote(s):
    return re.sub(r'\\(.)', lambda m: {'n': '\n', 't': '\t'}.get(m.group(1), m.group(1)), s)
entries, current, key = [], {}, None
for line in open(sys.argv[1], encoding='utf-8').read().split('\n') + ['']:
    m = re.match(r'^(msgid|msgid_plural|msgstr(?:\[\d+\])?) "(.*)"$', line)
    if m:
        key = m.group(1)
        current[key] = unquote(m.group(2))
    elif line.startswith('"') and key:
        current[key] += unquote(line[1:-1])
    elif not line.strip():
        if current: entries.append(current)
        current, key = {}, None
bad = 0
placeholders = lambda s: sorted(re.findall(r'\{[^{}]*\}', s))
for e in entries:
    if not e.get('msgid'): continue
    sources = [e['msgid']] + ([e['msgid_plural']] if 'msgid_plural' in e else [])
    for k, text in e.items():
        if not k.startswith('msgstr') or not text: continue
        if all(placeholders(text) != placeholders(s) for s in sources):
            print('FAIL: placeholders differ: %r -> %r' % (e['msgid'], text)); bad = 1
sys.exit(bad)
PY
    failed=1
  fi
done
exit $failed
