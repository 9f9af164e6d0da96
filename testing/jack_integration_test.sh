#!/usr/bin/env bash
# Runs the real RtMidi path against the standalone simulated Prophet 12 on a private JACK server
# with the dummy driver (no sound card, no ALSA sequencer, no realtime rights needed).
# Usage: jack_integration_test.sh <velmar-prophet-sim> <velmar_jack_check>
#
# Exits 77 (skipped) only when jackd is not installed and JACK is not required; JACK is required
# under CI (CI set to anything but "" / "0" / "false") and with VELMAR_REQUIRE_JACK=1, where a
# missing jackd fails like a broken one.
set -u
sim=$1
check=$2
SKIPPED=77

required=0
case "${CI:-}" in ""|0|false|FALSE|False) ;; *) required=1 ;; esac
[ "${VELMAR_REQUIRE_JACK:-0}" = 1 ] && required=1

missing=()
for tool in jackd jack_wait jack_lsp; do command -v "$tool" >/dev/null 2>&1 || missing+=("$tool"); done
if ((${#missing[@]})); then
  if ((required)); then
    echo "FAILED: not installed: ${missing[*]} (JACK is required here)"; exit 1
  fi
  echo "skipped: not installed: ${missing[*]}"; exit $SKIPPED
fi

. "$(dirname "$0")/private_jack.sh"
work=$jack_work
jack_lock 120 || exit 1
jack_name velmar-test

show_logs() {
  echo "--- jackd"; cat "$work/jackd.log"
  echo "--- simulator"; cat "$work/sim.out" "$work/sim.err"
}

# Before the server runs: the JACK API must refuse to initialise, not list nothing. Where another
# MIDI API initialises this says nothing about JACK, and the run below goes through that API.
timeout 30 "$check" --no-server >"$work/check.out" 2>"$work/check.err"
status=$?
if ((status != 0 && status != SKIPPED)); then
  cat "$work/check.out" "$work/check.err"; exit 1
fi
cat "$work/check.out"

jack_server 60 || { show_logs; exit 1; }
jack_sim sim 60 "$sim" || { show_logs; exit 1; }

if ! timeout 30 "$check" >"$work/check.out" 2>"$work/check.err"; then
  cat "$work/check.out" "$work/check.err"; show_logs; exit 1
fi
cat "$work/check.out"

# The simulator names its ports after the model it is given.
jack_sim module 30 "$sim" --model module || exit 1
jack_lsp -s "$JACK_DEFAULT_SERVER" >"$work/lsp.out" 2>&1
for port in "Prophet 12 Module in" "Prophet 12 Module out"; do
  if ! grep -q ":$port\$" "$work/lsp.out"; then
    echo "FAILED: --model module gives no port \"$port\""; cat "$work/lsp.out" "$work/module.err"
    exit 1
  fi
done
echo "ok: --model module names the ports \"Prophet 12 Module in\" and \"Prophet 12 Module out\""

# Last, as it stops the server: the program outlives it without crashing.
timeout 60 "$check" --outlive-server "$work/server-gone" \
  >"$work/outlive.out" 2>"$work/outlive.err" &
outlive=$!
for _ in $(seq 100); do
  grep -q '^ready$' "$work/outlive.out" 2>/dev/null && break
  kill -0 "$outlive" 2>/dev/null || break
  sleep 0.1
done
kill -TERM "${jack_pids[0]}"
wait "${jack_pids[0]}"
unset 'jack_pids[0]'
touch "$work/server-gone"
wait "$outlive"
status=$?
grep -v '^ready$' "$work/outlive.out"
if ((status != 0)); then
  echo "FAILED: outliving the server: exit $status"; cat "$work/outlive.err"; exit 1
fi
