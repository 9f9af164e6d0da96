#!/usr/bin/env bash
# check-user-guide.sh <source .ms> <built .pdf>: the PDF is sound and holds every section title.
set -euo pipefail
source=$1
pdf=$2
qpdf --check "$pdf" >/dev/null
text=$(pdftotext -layout "$pdf" - | tr -s ' \n' ' ')
titles=()
while IFS= read -r line; do titles+=("$line"); done < <(awk 'after { print; after = 0 } /^\.(NH|TL)/ { after = 1 }' "$source")
if ((${#titles[@]} < 8)); then
  echo "only ${#titles[@]} titles found in $source" >&2
  exit 1
fi
status=0
for title in "${titles[@]}"; do
  # groff escapes in a title: \[em] and friends are written by the font as the character.
  plain=$(printf '%s' "$title" | sed -e 's/\\\[em\]/—/g' -e 's/\\\[en\]/–/g' -e 's/\\\[u2026\]/…/g')
  if [[ "$text" != *"$plain"* ]]; then
    echo "missing from the PDF: $plain" >&2
    status=1
  fi
done
pages=$(pdfinfo "$pdf" | awk '/^Pages:/ { print $2 }')
if ((pages < 1 || pages > 6)); then
  echo "the guide has $pages pages" >&2
  status=1
fi
exit $status
