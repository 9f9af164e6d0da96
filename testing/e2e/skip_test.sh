#!/usr/bin/env bash
# Checks when run_e2e.sh skips (exit 77) and when it fails for want of its tools: it may skip only
# where the tools are not required (outside CI and without VELMAR_REQUIRE_JACK=1).
# Usage: skip_test.sh <run_e2e.sh>
set -u
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A PATH with what the script needs before it looks for its tools, and none of them.
mkdir -p "$work/bin"
for tool in realpath dirname; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
bash=$(command -v bash)

failures=0
# environment | expected status
while IFS='|' read -r environment expected; do
  # shellcheck disable=SC2086
  out=$(env -i PATH="$work/bin" $environment "$bash" "$script" /nonexistent /nonexistent 2>&1)
  status=$?
  if [ "$status" != "$expected" ]; then
    echo "FAIL: with '${environment:-nothing set}' the status was $status, not $expected: $out"
    failures=$((failures + 1))
  elif ! grep -q 'Xvfb' <<<"$out" || ! grep -q 'jackd' <<<"$out"; then
    echo "FAIL: with '${environment:-nothing set}' the missing tools were not named: $out"
    failures=$((failures + 1))
  fi
done <<'CASES'
|77
CI=|77
CI=false|77
CI=0|77
CI=true|1
CI=1|1
VELMAR_REQUIRE_JACK=1|1
CI=false VELMAR_REQUIRE_JACK=1|1
CASES

if ((failures)); then exit 1; fi
echo "run_e2e.sh skips only where its tools are not required"
