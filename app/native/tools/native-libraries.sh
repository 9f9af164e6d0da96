#!/usr/bin/env bash
# native-libraries.sh <program> <list>
# Writes the shared libraries <program> loads (its dynamic entries, followed by the loader) to
# <list>, one line each: "<file name>\t<Debian package>\t<package version>". The list is
# replaced only when it changes, so that the web UI, which shows it, is built again only then.
# dpkg is asked once for all files and once for all versions: each call takes a tenth of a second.
set -euo pipefail
program=$1
list=$2
tmp=$(mktemp "$list.XXXXXX")
errors=$(mktemp)
trap 'rm -f "$tmp" "$errors"' EXIT

# "name => /path (address)", "/path (address)", "name (address)" for the vDSO, "name => not found".
paths=$(ldd "$program" | awk '
  $2 == "=>" && $3 == "not" { print "missing " $1; next }
  $2 == "=>" { print $3; next }
  $1 ~ /^\// { print $1 }')
if grep -q '^missing ' <<<"$paths"; then
  echo "native-libraries.sh: $program needs libraries the loader cannot find: $(grep '^missing ' <<<"$paths" | cut -d' ' -f2 | tr '\n' ' ')" >&2
  exit 1
fi
mapfile -t files < <(sort -u <<<"$paths" | sed '/^$/d')
if ((${#files[@]} == 0)); then
  echo "native-libraries.sh: ldd listed no libraries for $program" >&2
  exit 1
fi

# owner[path]: the first package dpkg names for each path it knows, of those given.
declare -A owner
search() {
  local out line status=0 pkg
  # Exit status 1: some paths are nobody's, which is an answer; 2 and up: dpkg failed.
  out=$(dpkg-query -S "$@" 2>"$errors") || status=$?
  if ((status > 1)); then
    echo "native-libraries.sh: dpkg-query -S failed: $(cat "$errors")" >&2
    exit 1
  fi
  while IFS= read -r line; do
    # "pkg:arch: /path", or "pkg1, pkg2: /path" when several share it: the first. A diverted
    # file comes with "diversion by pkg from: /path" and "... to: /path" lines: not owners.
    [[ $line == *": /"* && $line != "diversion by "* ]] || continue
    pkg=${line%%: /*}
    pkg=${pkg%%,*}
    owner["/${line#*: /}"]=${pkg%%:*}
  done <<<"$out"
}
search "${files[@]}"

# The misses, under the other names a file goes by (/lib is /usr/lib): tried in this order.
declare -A candidates
others=()
for file in "${files[@]}"; do
  [ -z "${owner[$file]+set}" ] || continue
  real=$(readlink -f -- "$file") || real=
  candidates[$file]=
  for candidate in "$real" "/usr$file" "/usr$real" "${file#/usr}" "${real#/usr}"; do
    [ -n "$candidate" ] || continue
    candidates[$file]+="$candidate"$'\n'
    others+=("$candidate")
  done
done
if ((${#others[@]})); then search "${others[@]}"; fi

declare -A package_of
for file in "${files[@]}"; do
  if [ -n "${owner[$file]+set}" ]; then
    package_of[$file]=${owner[$file]}
    continue
  fi
  while IFS= read -r candidate; do
    if [ -n "$candidate" ] && [ -n "${owner[$candidate]+set}" ]; then
      package_of[$file]=${owner[$candidate]}
      break
    fi
  done <<<"${candidates[$file]}"
  if [ -z "${package_of[$file]+set}" ]; then
    echo "native-libraries.sh: no Debian package ships $file, which $program loads" >&2
    exit 1
  fi
done

# version[pkg]: the first line dpkg gives for it (a package installed for two architectures
# gives two).
declare -A version
mapfile -t packages < <(printf '%s\n' "${package_of[@]}" | sort -u)
if ! out=$(dpkg-query -W -f='${Package}\t${Version}\n' "${packages[@]}" 2>"$errors"); then
  echo "native-libraries.sh: dpkg-query -W failed: $(cat "$errors")" >&2
  exit 1
fi
while IFS=$'\t' read -r pkg ver; do
  if [ -n "$pkg" ] && [ -z "${version[$pkg]+set}" ]; then version[$pkg]=$ver; fi
done <<<"$out"

for file in "${files[@]}"; do
  pkg=${package_of[$file]}
  if [ -z "${version[$pkg]+set}" ]; then
    echo "native-libraries.sh: dpkg knows no version of $pkg, which ships $file" >&2
    exit 1
  fi
  printf '%s\t%s\t%s\n' "${file##*/}" "$pkg" "${version[$pkg]}"
done | LC_ALL=C sort -u >"$tmp"

if ! cmp -s "$tmp" "$list"; then mv "$tmp" "$list"; fi
