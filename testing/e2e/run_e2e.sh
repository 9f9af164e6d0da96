#!/usr/bin/env bash
# Runs the end-to-end scenarios against the real window.
# Usage: run_e2e.sh <velmar-librarian> <velmar-prophet-sim> [scenario files...]
# Starts its own Xvfb and JACK server, so it needs no display. Exits 77 (skipped) when Xvfb,
# jackd or xdotool is missing, unless CI is set or VELMAR_REQUIRE_JACK=1: then that fails.
set -u
here=$(cd "$(dirname "$0")" && pwd)
if (($# < 2)); then
  echo "usage: run_e2e.sh <velmar-librarian> <velmar-prophet-sim> [scenario files...]"; exit 2
fi
program=$(realpath -- "$1")
sim=$(realpath -- "$2")
shift 2

# The Node.js that the build uses (the machine's, or the copy of scripts/deps.sh).
source "$here/../../scripts/node-env.sh"
velmar_use_node || true

missing=()
for tool in Xvfb xdpyinfo jackd jack_wait jack_lsp xdotool flock timeout node npm; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
# Required under CI (CI set to anything but "" / "0" / "false") and with VELMAR_REQUIRE_JACK=1.
required=0
case "${CI:-}" in ""|0|false|FALSE|False) ;; *) required=1 ;; esac
[ "${VELMAR_REQUIRE_JACK:-0}" = 1 ] && required=1
if ((${#missing[@]})); then
  if ((required)); then
    echo "FAILED: not installed: ${missing[*]} (scripts/deps.sh installs them)"; exit 1
  fi
  echo "skipped: not installed: ${missing[*]} (scripts/deps.sh installs them)"; exit 77
fi

# The same lock as the other JACK tests, for the whole run (npm ci included: runs from other
# build folders share this source folder).
exec 9>"${TMPDIR:-/tmp}/velmar-jack-integration.lock"
if ! flock -w 300 9; then
  echo "another JACK test run holds the lock"; exit 1
fi
export VELMAR_E2E_LOCK_HELD=1
bash "$here/../jack_clear_stale.sh"

cd "$here" || exit 1
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  if ! timeout 300 npm ci --no-audit --no-fund --loglevel=error; then
    echo "npm ci failed in $here"; exit 1
  fi
fi

export VELMAR_PROGRAM=$program VELMAR_SIM=$sim
if (($#)); then files=("$@"); else files=(scenarios/*.test.mjs); fi
exec timeout -k 10 900 node --test --test-concurrency=1 --test-reporter=spec "${files[@]}"
