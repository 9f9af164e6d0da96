#!/usr/bin/env bash
# Builds the user guide: build-user-guide.sh <source .ms> <output .pdf>
set -euo pipefail
source=$1
output=$2
mkdir -p "$(dirname "$output")"
# -k: the source is UTF-8; A4 like the bank sheet.
groff -k -ms -Tpdf -dpaper=a4 -P-pa4 -wall "$source" > "$output.tmp"
mv "$output.tmp" "$output"
