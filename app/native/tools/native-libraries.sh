#!/usr/bin/env bash
# native-libraries.sh <program> <list>
# Writes the shared libraries <program> loads (its dynamic entries, followed by the loader) to
# <list>, one line each: "<file name>\t<Debian package>\t<package version>". The list is
# replaced only when it changes, so that the web UI, which shows it, is built again only then.
set -euo pipefail
program=$1
list=$2
tmp=$(mktemp "$list.XXXXXX")
trap 'rm -f "$tmp"' EXIT

# "name => /path (address)", "/path (address)", "name (address)" for the vDSO, "name => not found".
paths=$(ldd "$program" | awk '
  $2 == "=>" && $3 == "not" { print "missing " $1; next }
  $2 == "=>" { print $3; next }
  $1 ~ /^\// { print $1 }')
if grep -q '^missing ' <<<"$paths"; then
  echo "native-libraries.sh: $program needs libraries the loader cannot find: $(grep '^missing ' <<<"$paths" | cut -d' ' -f2 | tr '\n' ' ')" >&2
  exit 1
fi

# The package that ships a file, whichever of its names dpkg knows it by (/lib is /usr/lib).
owner() {
  local file=$1 real candidate out
  real=$(readlink -f "$file")
  for candidate in "$file" "$real" "/usr$file" "/usr$real" "${file#/usr}" "${real#/usr}"; do
    [ -n "$candidate" ] || continue
    if out=$(dpkg-query -S "$candidate" 2>/dev/null); then
      # "pkg:arch: /path", or "pkg1, pkg2: /path" when several share it: the first.
      head -n1 <<<"$out" | sed -e 's/: \/.*$//' -e 's/,.*$//' -e 's/:.*$//'
      return 0
    fi
  done
  return 1
}

while read -r path; do
  [ -n "$path" ] || continue
  if ! pkg=$(owner "$path"); then
    echo "native-libraries.sh: no Debian package ships $path, which $program loads" >&2
    exit 1
  fi
  version=$(dpkg-query -W -f='${Version}' "$pkg")
  printf '%s\t%s\t%s\n' "$(basename "$path")" "$pkg" "$version"
done <<<"$paths" | LC_ALL=C sort -u >"$tmp"

if [ ! -s "$tmp" ]; then
  echo "native-libraries.sh: ldd listed no libraries for $program" >&2
  exit 1
fi
if ! cmp -s "$tmp" "$list"; then mv "$tmp" "$list"; fi
