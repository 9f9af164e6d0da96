#!/usr/bin/env bash
# Checks native-libraries.sh against stand-ins for ldd and dpkg-query: which package a library
# is credited to under each of the names dpkg may know it by, the versions, the failures, and
# that dpkg is asked once for all files (twice with misses) and once for all versions.
# Usage: native_libraries_test.sh <native-libraries.sh>
set -u
script=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root/lib" "$work/bin"
# The files ldd lists, some of them links to the real file as the loader finds them.
for name in liba.so.1 libb.so.2.5 libc.so.6 libshared.so.3 libdiv.so.1 libboth.so.1 liba-extra.so.1; do
  : >"$root/lib/$name"
done
ln -s libb.so.2.5 "$root/lib/libb.so.2"
ln -s libboth.so.1 "$root/lib/libboth.so"

# What dpkg-query -S answers for a path: "<path>\t<line>", each line it prints (a path without
# lines: "no path found"); and the versions.
cat >"$work/owners" <<OWNERS
$root/lib/liba.so.1	liba1:amd64: $root/lib/liba.so.1
$root/lib/liba-extra.so.1	liba1:amd64: $root/lib/liba-extra.so.1
$root/lib/libb.so.2.5	libb2:amd64: $root/lib/libb.so.2.5
/usr$root/lib/libc.so.6	libc6:amd64: /usr$root/lib/libc.so.6
$root/lib/libshared.so.3	shared-first:amd64, shared-second:amd64: $root/lib/libshared.so.3
$root/lib/libdiv.so.1	diversion by someone from: $root/lib/libdiv.so.1
$root/lib/libdiv.so.1	diversion by someone to: $root/lib/libdiv.so.1.distrib
$root/lib/libdiv.so.1	libdiv1: $root/lib/libdiv.so.1
$root/lib/libboth.so	named-by-link: $root/lib/libboth.so
$root/lib/libboth.so.1	named-by-file: $root/lib/libboth.so.1
OWNERS
cat >"$work/versions" <<'VERSIONS'
liba1	1.0-1
libb2	2.5.0-3
libc6	2.36-9+deb12u4
shared-first	0.9-2
shared-second	0.9-2
libdiv1	1:4.2~rc1-1
named-by-link	7-1
named-by-file	8-1
VERSIONS

cat >"$work/bin/ldd" <<'LDD'
#!/usr/bin/env bash
cat "$LDD_OUTPUT"
LDD
cat >"$work/bin/dpkg-query" <<'DPKG'
#!/usr/bin/env bash
echo "$*" >>"$DPKG_CALLS"
status=0
case $1 in
  -S)
    shift
    for path; do
      if ! awk -F '\t' -v path="$path" '$1 == path { print $2; found = 1 } END { exit !found }' "$DPKG_OWNERS"; then
        echo "dpkg-query: no path found matching pattern $path" >&2; status=1
      fi
    done ;;
  -W)
    format=$2; shift 2
    [ "$format" = '-f=${Package}\t${Version}\n' ] || { echo "unexpected format $format" >&2; exit 2; }
    for pkg; do
      if ! awk -F '\t' -v pkg="$pkg" '$1 == pkg { print; found = 1 } END { exit !found }' "$DPKG_VERSIONS"; then
        echo "dpkg-query: no packages found matching $pkg" >&2; status=1
      fi
    done ;;
  *) echo "unexpected call: $*" >&2; exit 2 ;;
esac
exit $status
DPKG
chmod +x "$work/bin/ldd" "$work/bin/dpkg-query"
export PATH="$work/bin:$PATH" DPKG_OWNERS=$work/owners DPKG_VERSIONS=$work/versions DPKG_CALLS=$work/calls
export LDD_OUTPUT=$work/ldd

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

run() {
  : >"$work/calls"
  out=$(bash "$script" /the/program "$work/list" 2>&1)
  status=$?
}

# The loader's forms: "name => path (address)", the vDSO without a path, the loader by its path.
# libc.so.6 is known only under /usr (a merged /usr), libb.so.2 only as the file it links to.
cat >"$LDD_OUTPUT" <<LDDOUT
	linux-vdso.so.1 (0x00007ffd)
	liba.so.1 => $root/lib/liba.so.1 (0x00007f01)
	liba-extra.so.1 => $root/lib/liba-extra.so.1 (0x00007f02)
	libb.so.2 => $root/lib/libb.so.2 (0x00007f03)
	libshared.so.3 => $root/lib/libshared.so.3 (0x00007f04)
	libdiv.so.1 => $root/lib/libdiv.so.1 (0x00007f05)
	libboth.so => $root/lib/libboth.so (0x00007f06)
	liba.so.1 => $root/lib/liba.so.1 (0x00007f01)
	$root/lib/libc.so.6 (0x00007f07)
LDDOUT
expected=$(printf '%s\t%s\t%s\n' \
  liba-extra.so.1 liba1 1.0-1 \
  liba.so.1 liba1 1.0-1 \
  libb.so.2 libb2 2.5.0-3 \
  libboth.so named-by-link 7-1 \
  libc.so.6 libc6 2.36-9+deb12u4 \
  libdiv.so.1 libdiv1 '1:4.2~rc1-1' \
  libshared.so.3 shared-first 0.9-2)
run
if [ "$status" != 0 ]; then
  fail "the list failed ($status): $out"
elif [ "$(cat "$work/list")" != "$expected" ]; then
  fail "the list reads:"$'\n'"$(cat "$work/list")"$'\n'"instead of:"$'\n'"$expected"
fi
searches=$(grep -c '^-S' "$work/calls")
versions=$(grep -c '^-W' "$work/calls")
if [ "$searches" != 2 ] || [ "$versions" != 1 ]; then
  fail "dpkg-query was called $searches times with -S and $versions times with -W, not 2 and 1"
fi
if grep '^-S' "$work/calls" | sed -n 2p | grep -q -F "$root/lib/liba.so.1"; then
  fail "a file dpkg knew was asked about again: $(sed -n 2p "$work/calls")"
fi

# An unchanged list stays the same file (the web UI is not built again).
touch -d '2001-01-01' "$work/list"
run
if [ "$status" != 0 ] || [ "$(stat -c %Y "$work/list")" != "$(date -d 2001-01-01 +%s)" ]; then
  fail "an unchanged list was written again ($status): $out"
fi

# Every file dpkg knows on the first call: one -S.
printf '\tliba.so.1 => %s (0x1)\n' "$root/lib/liba.so.1" >"$LDD_OUTPUT"
run
if [ "$status" != 0 ] || [ "$(grep -c '^-S' "$work/calls")" != 1 ]; then
  fail "with no misses: status $status, calls: $(cat "$work/calls")"
fi

# Failures, each with its message, and the list left alone.
cp "$work/list" "$work/list.before"
while IFS='|' read -r ldd_line message; do
  printf '%s\n' "${ldd_line//@root@/$root}" >"$LDD_OUTPUT"
  run
  if [ "$status" = 0 ]; then
    fail "'$ldd_line' passed: $out"
  elif ! grep -q -F -- "${message//@root@/$root}" <<<"$out"; then
    fail "'$ldd_line' failed without '$message': $out"
  elif ! cmp -s "$work/list" "$work/list.before"; then
    fail "'$ldd_line' changed the list"
  fi
done <<'CASES'
	libgone.so.4 => not found|needs libraries the loader cannot find: libgone.so.4
	libc.so.6 => @root@/lib/libnobody.so (0x1)|no Debian package ships @root@/lib/libnobody.so
	linux-vdso.so.1 (0x1)|ldd listed no libraries
CASES
: >"$root/lib/libnobody.so"
printf '%s\torphan: %s\n' "$root/lib/libnobody.so" "$root/lib/libnobody.so" >>"$DPKG_OWNERS"
printf '\tlibnobody.so => %s (0x1)\n' "$root/lib/libnobody.so" >"$LDD_OUTPUT"
run
if [ "$status" = 0 ] || ! grep -q 'no packages found matching orphan' <<<"$out"; then
  fail "a package without a version passed ($status): $out"
fi
if [ -n "$(find "$work" -maxdepth 1 -name 'list.?*' ! -name list.before)" ]; then
  fail "temporary lists were left: $(ls "$work")"
fi

if ((failures)); then exit 1; fi
echo "native-libraries.sh lists the libraries with their packages"
