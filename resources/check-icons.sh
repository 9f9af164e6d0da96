#!/usr/bin/env bash
# check-icons.sh <folder> <sizes...>: each velmar-librarian-<size>.png is a PNG of that size with alpha.
set -euo pipefail
dir=$1
shift
status=0
for size in "$@"; do
  png="$dir/velmar-librarian-$size.png"
  # Signature, then the IHDR chunk: width and height (4 bytes each), bit depth, colour type.
  read -r sig < <(od -An -tx1 -N8 "$png" | tr -d ' \n'; echo)
  read -r width height depth colour < <(od -An -tu1 -j16 -N10 "$png" |
    awk '{ printf "%d %d %d %d\n", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8, $9, $10 }')
  if [[ $sig != 89504e470d0a1a0a || $width != "$size" || $height != "$size" || $colour != 6 ]]; then
    echo "$png: signature $sig, ${width}x$height, colour type $colour" >&2
    status=1
  fi
done
exit $status
