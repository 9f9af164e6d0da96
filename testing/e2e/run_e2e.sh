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

cd "$here" || exit 1
if (($#)); then files=("$@"); else files=(scenarios/*.test.mjs); fi
export VELMAR_PROGRAM=$program VELMAR_SIM=$sim

# Several groups of scenario files at once, each with a /dev/shm and a loopback of its own: JACK
# names its clients' sockets in /dev/shm whatever the server, so two groups could not share it.
# That needs new mount and network namespaces (root); elsewhere the files run one after another.
shards=${VELMAR_E2E_SHARDS:-$(($(nproc) / 4))}
((shards > 4)) && shards=4
((shards > ${#files[@]})) && shards=${#files[@]}
if ((shards > 1)) && ! unshare -m -n --propagation private true 2>/dev/null; then shards=1; fi
((shards < 1)) && shards=1

install_packages() {
  if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    if ! timeout 300 npm ci --no-audit --no-fund --loglevel=error; then
      echo "npm ci failed in $here"; return 1
    fi
  fi
}

if ((shards == 1)); then
  # The same lock as the other JACK tests, for the whole run (npm ci included: runs from other
  # build folders share this source folder).
  exec 9>"${TMPDIR:-/tmp}/velmar-jack-integration.lock"
  if ! flock -w 300 9; then
    echo "another JACK test run holds the lock"; exit 1
  fi
  export VELMAR_E2E_LOCK_HELD=1
  bash "$here/../jack_clear_stale.sh"
  install_packages || exit 1
  exec timeout -k 10 900 node --test --test-concurrency=1 --test-reporter=spec "${files[@]}"
fi

# npm ci once, under the shared lock, before the groups start.
(
  exec 9>"${TMPDIR:-/tmp}/velmar-jack-integration.lock"
  flock -w 300 9 || { echo "another JACK test run holds the lock"; exit 1; }
  install_packages
) || exit 1

# The files go to the group with the least so far, the largest first: their size stands in for
# their running time.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
declare -a load group_files
for ((k = 0; k < shards; k++)); do load[k]=0; group_files[k]=; done
while read -r size file; do
  best=0
  for ((k = 1; k < shards; k++)); do ((load[k] < load[best])) && best=$k; done
  load[best]=$((load[best] + size))
  group_files[best]+=" $file"
done < <(for f in "${files[@]}"; do echo "$(wc -c <"$f") $f"; done | sort -rn)

pids=()
for ((k = 0; k < shards; k++)); do
  mkdir -p "$work/tmp-$k"
  # shellcheck disable=SC2086
  TMPDIR="$work/tmp-$k" unshare -m -n --propagation private bash -c '
    mount -t tmpfs -o mode=1777 tmpfs /dev/shm && ip link set lo up || exit 1
    exec timeout -k 10 900 node --test --test-concurrency=1 --test-reporter=spec "$@"' \
    group-$k ${group_files[k]} >"$work/group-$k.log" 2>&1 &
  pids+=($!)
done
status=0
for ((k = 0; k < shards; k++)); do
  wait "${pids[k]}" || status=1
done
for ((k = 0; k < shards; k++)); do
  echo "=== group $((k + 1)) of $shards:${group_files[k]}"
  cat "$work/group-$k.log"
done
exit $status
