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
# names a client's socket in /dev/shm after the client alone ("jack_<client>_<uid>_0"), whatever
# the server, so two groups' programs opening their clients at once could take each other's.
# That needs new mount and network namespaces: as root, or for an ordinary user inside a user
# namespace of its own (where the system allows those), and ip. A group starts as below: where
# that cannot be done, there is one group. At least two groups from 4 cores on.
group_setup='mount -t tmpfs -o mode=1777 tmpfs /dev/shm && ip link set lo up'
namespaces=(unshare -m -n --propagation private)
[ "$(id -u)" -ne 0 ] && namespaces=(unshare -r -m -n --propagation private)
shards=$(($(nproc) / 4))
((shards < 2 && $(nproc) >= 4)) && shards=2
shards=${VELMAR_E2E_SHARDS:-$shards}
((shards > 4)) && shards=4
((shards > ${#files[@]})) && shards=${#files[@]}
if ((shards > 1)); then
  if ! command -v ip >/dev/null 2>&1; then
    echo "one group of scenarios: ip is not installed (scripts/deps.sh installs it)"; shards=1
  elif ! "${namespaces[@]}" bash -c "$group_setup" >/dev/null 2>&1; then
    echo "one group of scenarios: no namespaces of its own for each group here"; shards=1
  fi
fi
((shards < 1)) && shards=1
# A group's time limit: 900 s, or 60 s a file where one group has more (the time follows the work).
limit() { local s=$((60 * $1)); ((s < 900)) && s=900; echo "$s"; }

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
  exec timeout -k 10 "$(limit ${#files[@]})" node --test --test-concurrency=1 --test-reporter=spec "${files[@]}"
fi

# npm ci once, under the shared lock, before the groups start.
(
  exec 9>"${TMPDIR:-/tmp}/velmar-jack-integration.lock"
  flock -w 300 9 || { echo "another JACK test run holds the lock"; exit 1; }
  install_packages
) || exit 1

# The files go to the group with the least so far, the largest first: their size stands in for
# their running time. Each group's temporary folders lie under $work; failed files' folders kept
# for VELMAR_E2E_KEEP=1 stay there.
work=$(mktemp -d)
failed=()
trap 'if [ "${VELMAR_E2E_KEEP:-0}" = 1 ] && ((${#failed[@]})); then echo "kept $work"; else rm -rf "$work"; fi' EXIT
declare -a load group_files
for ((k = 0; k < shards; k++)); do load[k]=0; group_files[k]=; done
while read -r size file; do
  best=0
  for ((k = 1; k < shards; k++)); do ((load[k] < load[best])) && best=$k; done
  load[best]=$((load[best] + size))
  group_files[best]+=" $file"
done < <(for f in "${files[@]}"; do echo "$(wc -c <"$f") $f"; done | sort -rn)

# Each group's output as it comes, every line marked with its group: a run that is cut short
# (CTest's time-out) still shows how far each group got.
pids=()
for ((k = 0; k < shards; k++)); do
  mkdir -p "$work/tmp-$k"
  echo "[group $((k + 1))] of $shards:${group_files[k]}"
  (
    set -o pipefail
    # shellcheck disable=SC2206
    mine=(${group_files[k]})
    TMPDIR="$work/tmp-$k" "${namespaces[@]}" bash -c "$group_setup"' || exit 1
      exec timeout -k 10 '"$(limit ${#mine[@]})"' node --test --test-concurrency=1 --test-reporter=spec "$@"' \
      group-$k "${mine[@]}" 2>&1 | sed -u "s/^/[group $((k + 1))] /"
  ) &
  pids+=($!)
done
for ((k = 0; k < shards; k++)); do
  wait "${pids[k]}" || failed+=("$k")
done
if ((${#failed[@]} == 0)); then
  echo "all $shards groups passed"
  exit 0
fi
echo "${#failed[@]} of $shards groups failed:"
for k in "${failed[@]}"; do echo "[group $((k + 1))]${group_files[k]}"; done
exit 1
