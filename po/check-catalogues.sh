#!/usr/bin/env bash
# Fails when po/quillory.pot differs from a fresh extraction (dates aside), when a catalogue lacks
# a message of the template, or when a catalogue has an untranslated or fuzzy message.
# check-catalogues.sh SOURCE_DIR
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

QUILLORY_VERSION=$(sed -n 's/^"Project-Id-Version: Quillory \(.*\)\\n"$/\1/p' "$src/po/quillory.pot") \
  "$src/po/extract-messages.sh" "$src" "$work/fresh.pot"
undated() { grep -v '^"POT-Creation-Date: ' "$1"; }
if ! diff -u <(undated "$src/po/quillory.pot") <(undated "$work/fresh.pot") >"$work/diff"; then
  echo "po/quillory.pot is stale: build the target quillory_update_po. Differences:"
  cat "$work/diff"
  status=1
fi

while read -r lang; do
  [ -n "$lang" ] || continue
  po="$src/po/$lang.po"
  if ! msgcmp --use-fuzzy --use-untranslated "$po" "$work/fresh.pot" 2>"$work/cmp"; then
    echo "po/$lang.po lacks messages of the sources:"
    cat "$work/cmp"
    status=1
  fi
  stats=$(LC_ALL=C msgfmt --check --statistics -o /dev/null "$po" 2>&1) || {
    echo "po/$lang.po does not compile: $stats"
    status=1
    continue
  }
  echo "po/$lang.po: $stats"
  if grep -Eq 'fuzzy|untranslated' <<<"$stats"; then
    echo "po/$lang.po has fuzzy or untranslated messages"
    status=1
  fi
done < <(grep -v '^#' "$src/po/LINGUAS" | tr ' ' '\n')
exit $status
