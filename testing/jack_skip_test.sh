#!/usr/bin/env bash
# Checks when the JACK integration test skips (exit 77) and when it fails: it may skip only when
# jackd is not installed and JACK is not required; a required or a broken JACK fails.
# Usage: jack_skip_test.sh <jack_integration_test.sh>
set -u
script=$1
# The programs it drives do not matter here: JACK fails before they could.
sim=$(command -v true)
check=$(command -v true)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A PATH with what the script needs but JACK's programs.
mkdir -p "$work/bin" "$work/broken"
for tool in flock mktemp seq sleep timeout grep cat rm mkdir env; do
  ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
# An installed JACK that cannot start a server.
for tool in jackd jack_wait jack_lsp; do
  printf '#!%s\necho "%s: cannot start" >&2\nexit 1\n' "$(command -v bash)" "$tool" \
    >"$work/broken/$tool"
  chmod +x "$work/broken/$tool"
done

failures=0
# what | extra PATH entry | CI | VELMAR_REQUIRE_JACK | expected status
while IFS='|' read -r what extra ci require expected; do
  path="$work/bin"
  [ -n "$extra" ] && path="$work/$extra:$path"
  env -i PATH="$path" TMPDIR="$work" CI="$ci" VELMAR_REQUIRE_JACK="$require" \
    "$(command -v bash)" "$script" "$sim" "$check" >"$work/out" 2>&1
  status=$?
  if [ "$status" = "$expected" ]; then
    echo "ok: $what: exit $status"
  else
    echo "FAILED: $what: exit $status, expected $expected"; cat "$work/out"
    failures=$((failures + 1))
  fi
done <<'CASES'
jackd not installed|||0|77
jackd not installed, CI=false||false|0|77
jackd not installed, CI=true||true|0|1
jackd not installed, CI=1||1|0|1
jackd not installed, JACK required|||1|1
jackd installed but broken|broken||0|1
jackd installed but broken, CI=true|broken|true|0|1
CASES
exit $((failures > 0))
