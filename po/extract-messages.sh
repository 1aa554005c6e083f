#!/usr/bin/env bash
# Extracts every marked message of the program's sources into a template: extract-messages.sh
# SOURCE_DIR OUTPUT.pot. Locations name files only, so that moving a line does not change the
# template; the build's target and the catalogue check run the same extraction.
set -euo pipefail
src=$1
out=$2
cd "$src"
mapfile -t files < <(find client platform tools shell \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort)
xgettext --language=C++ --from-code=UTF-8 --add-comments=TRANSLATORS: \
  --keyword= --keyword=Tr --keyword=TrN:1,2 --keyword=QTr --keyword=QTrN:1,2 \
  --add-location=file --sort-by-file \
  --package-name=Quillory --package-version="${QUILLORY_VERSION:-}" \
  --msgid-bugs-address=maintainers@quillory.example \
  --copyright-holder="Quillory developers" \
  -o "$out" "${files[@]}"
